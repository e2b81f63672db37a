#include "Fonts.h"

#include <QFont>
#include <QStringList>

namespace brennix::app {

void InstallFontFallbacks() {
    static const bool installed = [] {
        QFont::insertSubstitutions("MS Sans Serif", {"Microsoft Sans Serif", "Liberation Sans",
                                                     "Arimo", "Nimbus Sans", "DejaVu Sans"});
        // Tahoma is narrow; DejaVu's condensed cut keeps the labels inside their boxes.
        QFont::insertSubstitutions("Tahoma", {"DejaVu Sans Condensed", "Liberation Sans Narrow",
                                              "Nimbus Sans Narrow", "DejaVu Sans"});
        // DejaVu Sans descends from the same wide humanist design as Verdana.
        QFont::insertSubstitutions("Verdana", {"DejaVu Sans", "Bitstream Vera Sans"});
        QFont::insertSubstitutions(
            "Courier New", {"Liberation Mono", "Cousine", "Nimbus Mono PS", "DejaVu Sans Mono"});
        return true;
    }();
    (void)installed;
}

}  // namespace brennix::app
