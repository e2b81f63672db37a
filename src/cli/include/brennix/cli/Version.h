#pragma once
// What every program says to --version: its name and the product's version,
// then, for a program that carries an image, a line about that image.
#include <string>
#include <string_view>

namespace brennix {

// "brennix-flash 1.0\n", and "Embedded image: …\n" when `embeddedImage` is not empty.
std::string VersionText(std::string_view program, std::string_view embeddedImage = {});

}  // namespace brennix
