#pragma once
// The developer publishing mode: started with the access number while the
// development environment runs, the program shows its log window and copies
// itself into dist/ under a name that carries the firmware version.
#include <QString>
#include <QStringList>
#include <functional>

#include "brennix/update/Image.h"

namespace brennix::app {

class TDebug;

// The development environment's main window class.
inline constexpr const char* kBuilderWindowClass = "TAPPBUILDER";

struct PublishContext {
    QStringList arguments;  // the command line without the program
    // Whether a top-level window of a class exists; empty: the platform's lookup.
    std::function<bool(const QString&)> windowClassExists;
    QString executablePath;    // empty: the running executable
    QString workingDirectory;  // empty: the current directory
};

// Exactly one argument, equal to the access number's digits as text, and the
// development environment's window present.
bool PublishingWanted(const PublishContext& context);

// The executable's file name with the version digits in place of its
// extension ("Updater.exe", 1.10 -> "Updater110.exe"); where executables have
// no extension the digits are appended ("brennix-update", 1.4 -> "brennix-update14").
QString PublishedFileName(const QString& executableFileName, int verMajor, int verMinor,
                          bool executablesHaveExtension);

// The publishing branch of the main window's start-up. Returns whether it ran.
bool RunPublishing(const PublishContext& context, const BiosHeader& header, TDebug& debug);

}  // namespace brennix::app
