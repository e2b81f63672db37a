#pragma once

namespace brennix::app {

// The windows name Windows fonts (MS Sans Serif, Tahoma, Verdana, Courier
// New). Where the platform lacks one, Qt is told the closest shape we know,
// rather than leaving the choice to the system default. Safe to call again.
void InstallFontFallbacks();

}  // namespace brennix::app
