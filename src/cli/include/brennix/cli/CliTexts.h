#pragma once
// Every text of the command-line programs' shared parts that a person reads:
// a command line that cannot be taken, why a file to write was refused or a
// record not kept, whatever the platform, and --version.
#include "brennix/text/Catalogue.h"

namespace brennix {

enum class CliText {
    // A command line that cannot be taken, and --help's common lines.
    kUnknownOption,
    kTakesNoValue,
    kNeedsValue,
    kEmptyValue,
    kGivenTwice,
    kUnexpectedArgument,
    kHelpOption,
    kVersionOption,
    // Why a file to write was refused, and what to give instead.
    kNoFileName,
    kIsInput,
    kIsNamedInput,
    kSymbolicLink,
    kNotRegular,
    kOtherOwner,
    kPlantedLink,
    // A call on the file that failed; the system's reason follows.
    kCannotOpen,
    kCannotLookAt,
    kCannotEmpty,
    kCannotMake,
    // A record written, yet not on the disk when asked to be.
    kNotOnDisk,
    // --version: the program and the product's version, and the image it carries.
    kVersion,
    kEmbeddedImage,
    // Where the licences are, ours and those of the libraries of others.
    kLicencesWindows,
    kLicencesPackage,
    kCount
};

inline constexpr TextRow<CliText> kCliTexts[] = {
    // The option's name without its dashes.
    {CliText::kUnknownOption, "unknown option '--{1}'"},
    {CliText::kTakesNoValue, "--{1} takes no value"},
    {CliText::kNeedsValue, "--{1} needs a value"},
    {CliText::kEmptyValue, "--{1} needs a value; it was given empty"},
    {CliText::kGivenTwice, "--{1} was given twice with different values"},
    {CliText::kUnexpectedArgument, "unexpected argument '{1}'"},
    {CliText::kHelpOption, "Displays help on commandline options."},
    {CliText::kVersionOption, "Displays version information."},
    {CliText::kNoFileName, "no file name was given"},
    {CliText::kIsInput, "'{1}' is the input file; give another file"},
    // The input under another name.
    {CliText::kIsNamedInput, "'{1}' is the input file '{2}'; give another file"},
    {CliText::kSymbolicLink, "'{1}' is a symbolic link; give the file itself or a new name"},
    {CliText::kNotRegular, "'{1}' is not a regular file; give a file or a new name"},
    {CliText::kOtherOwner, "'{1}' belongs to another user; give a file of your own or a new name"},
    // A link on the way (the part of the path up to it, its owner's number).
    {CliText::kPlantedLink,
     "'{1}': '{2}' is a symbolic link in a folder that others may write to, and it belongs to "
     "another user (uid {3}): it is not followed; give a path without it"},
    {CliText::kCannotOpen, "cannot open '{1}': {2}"},
    {CliText::kCannotLookAt, "cannot look at '{1}': {2}"},
    {CliText::kCannotEmpty, "cannot empty '{1}': {2}"},
    {CliText::kCannotMake, "cannot make the folder '{1}': {2}"},
    {CliText::kNotOnDisk, "it could not be put on the disk"},
    {CliText::kVersion, "{1} {2}"},
    {CliText::kEmbeddedImage, "Embedded image: {1}"},
    {CliText::kLicencesWindows,
     "Licences: LICENSE.txt, and licenses\\README.txt for Qt, the GCC runtime and winpthreads, "
     "above this program's folder"},
    {CliText::kLicencesPackage,
     "Licences: /usr/share/doc/brennix-update/copyright, with those of the libraries it links"},
};
static_assert(RowsInOrder(kCliTexts), "one row per CliText, in its order");

constexpr const char* Text(CliText key) { return kCliTexts[static_cast<int>(key)].text; }

}  // namespace brennix
