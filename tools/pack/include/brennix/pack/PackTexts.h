#pragma once
// Every text of brennix-pack that a person or a script reads: messages,
// --help and its commands' and options' descriptions, and what `info` shows.
#include "brennix/text/Catalogue.h"

namespace brennix::pack {

enum class PackText {
    // The program, and how its lines on standard error begin.
    kProgram,
    kErrorLine,
    kTryHelp,
    kTryCommandHelp,
    // --help of the program.
    kMainHelpHead,
    kMainHelpTail,
    kExitCodes,
    // --help of a command: its usage line, what it does and what its options mean.
    kCommandHelp,
    kArguments,
    kCommandUsage,
    kCommandUsageWith,
    kImageFile,
    kBuildSummary,
    kBuildIn,
    kBuildVersion,
    kBuildTag,
    kBuildInfo,
    kBuildOverwrite,
    kBuildOut,
    kInfoSummary,
    kSampleSummary,
    kSampleSize,
    kSampleSeed,
    kSampleOut,
    kEmbedSummary,
    kEmbedIn,
    kEmbedOut,
    // The command line.
    kCommandNeeded,
    kUnknownCommand,
    kUnknownOption,
    kTakesNoValue,
    kNeedsValue,
    kMissingOption,
    kInfoTakesOne,
    kNotDecimal,
    kSize,
    kSeed,
    kBadVersion,
    kVersionPartOver,
    kBadTag,
    kInfoNotCp1252,
    kInfoTooLong,
    kInfoNul,
    kInfoControl,
    // The files.
    kHeaderAreaUsed,
    kFirmwareTooLarge,
    kInfoOver16,
    kNotPacked,
    kCannotEmbed,
    kCannotWrite,
    // What `info` and `build` show of an image, one line each.
    kShowVersion,
    kShowSize,
    kShowSizeBits,
    kShowTag,
    kShowInfo,
    kShowTitle,
    kShowLabel1,
    kShowLabel2,
    kShowTrailing,
    kCount
};

inline constexpr TextRow<PackText> kPackTexts[] = {
    {PackText::kProgram, "brennix-pack"},
    {PackText::kErrorLine, "brennix-pack: {1}"},
    {PackText::kTryHelp, "Try 'brennix-pack --help' for more information."},
    {PackText::kTryCommandHelp, "Try 'brennix-pack {1} --help' for more information."},
    // The commands' lines go between head and tail.
    {PackText::kMainHelpHead,
     "Usage: brennix-pack COMMAND [options]\n"
     "Makes and inspects packed firmware images for Brennix devices.\n\nCommands:\n"},
    // The options' lines fill the blank.
    {PackText::kMainHelpTail,
     "\nOptions:\n{1}\n"
     "Run 'brennix-pack COMMAND --help' for the options of a command.\n"},
    {PackText::kExitCodes,
     "Exit codes: 0 done; 1 a file could not be read, written or used; 2 usage error."},
    // The usage line, what the command does, its options' lines, its
    // argument's (kArguments, or nothing) and the exit codes.
    {PackText::kCommandHelp, "Usage: {1}\n{2}\n\nOptions:\n{3}{4}\n{5}\n"},
    {PackText::kArguments, "\nArguments:\n{1}"},
    {PackText::kCommandUsage, "brennix-pack {1} [options]"},
    // A command that takes a file after its options.
    {PackText::kCommandUsageWith, "brennix-pack {1} [options] {2}"},
    {PackText::kImageFile, "The image file."},
    {PackText::kBuildSummary,
     "Packs firmware into an image: header with version, tag and info text."},
    {PackText::kBuildIn, "The firmware to pack; bytes 256..287 all 0x00 or all 0xFF."},
    {PackText::kBuildVersion, "The image version, MAJOR.MINOR, each 0 to 255."},
    {PackText::kBuildTag,
     "The image tag: a 32-bit value of your choosing, kept in the header, such as a build "
     "date (0x20261215) or a build number. Up to eight hexadecimal digits, with or "
     "without 0x; digits without 0x are hexadecimal too (1234 is 0x1234). The updater "
     "shows it in its version label \"Version M.m (HHHH-LLLL-SSSS)\": HHHH and LLLL are "
     "the tag's high and low 16 bits, SSSS the low 16 bits of the size."},
    {PackText::kBuildInfo, "The info text, at most 16 Windows-1252 characters."},
    {PackText::kBuildOverwrite,
     "Pack firmware whose bytes 256..287 hold data; the header replaces them."},
    {PackText::kBuildOut, "The image to write."},
    {PackText::kInfoSummary, "Shows what an image's header says."},
    {PackText::kSampleSummary,
     "Makes deterministic sample firmware, bytes 256..287 blank, for tests and demos."},
    {PackText::kSampleSize, "Its size in bytes, at most 1048575."},
    {PackText::kSampleSeed, "The seed of its bytes, 0 to 4294967295 (default 1)."},
    {PackText::kSampleOut, "The file to write."},
    {PackText::kEmbedSummary, "Writes an image as C++ source that a program can carry."},
    {PackText::kEmbedIn, "The image to embed."},
    {PackText::kEmbedOut, "The source file to write."},
    {PackText::kCommandNeeded, "a command is needed"},
    {PackText::kUnknownCommand, "unknown command '{1}'"},
    // The option's name without its dashes.
    {PackText::kUnknownOption, "Unknown option '{1}'."},
    {PackText::kTakesNoValue, "Unexpected value after '--{1}'."},
    {PackText::kNeedsValue, "Missing value after '--{1}'."},
    {PackText::kMissingOption, "missing option --{1}"},
    {PackText::kInfoTakesOne, "info takes one image file"},
    // What the number is (kSize, kSeed), the text given, and the largest.
    {PackText::kNotDecimal, "{1} '{2}' is not a decimal number from 0 to {3}"},
    {PackText::kSize, "Size"},
    {PackText::kSeed, "Seed"},
    {PackText::kBadVersion, "Version '{1}' is not MAJOR.MINOR in decimal"},
    {PackText::kVersionPartOver, "Version part {1} is over 255"},
    {PackText::kBadTag, "Tag '{1}' is not a 32-bit hexadecimal value"},
    {PackText::kInfoNotCp1252, "Info text '{1}' has characters that Windows-1252 cannot represent"},
    {PackText::kInfoTooLong, "Info text '{1}' has {2} characters; at most 16 fit"},
    {PackText::kInfoNul, "Info text must not contain a NUL character"},
    {PackText::kInfoControl, "Info text '{1}' holds control characters"},
    // The file, how many bytes differ, the blank value they differ from, the first and the last.
    {PackText::kHeaderAreaUsed,
     "'{1}' holds data where the header goes: {2} of bytes 256..287 are not {3}, from offset {4} "
     "to {5}.\nLeave bytes 256..287 of the firmware all 0x00 or all 0xFF, or give "
     "--overwrite-header-area if what they hold may be lost."},
    {PackText::kFirmwareTooLarge, "The firmware has {1} bytes; at most {2} fit"},
    // Windows-1252 text handed over already encoded.
    {PackText::kInfoOver16, "Info text longer than 16 characters"},
    {PackText::kNotPacked,
     "'{1}' does not look like a packed image: {2}\n'brennix-pack build' makes one from firmware."},
    {PackText::kCannotEmbed, "'{1}' cannot be embedded: {2}"},
    {PackText::kCannotWrite, "Cannot write '{1}': {2}"},
    {PackText::kShowVersion, "Version:   {1}.{2}"},
    {PackText::kShowSize, "ImageSize: {1} ({2} bytes to program)"},
    {PackText::kShowSizeBits,
     "           The size field also has bits 20-31 set (it holds {1}); they are not part of "
     "the size."},
    {PackText::kShowTag, "ImageTag:  {1}"},
    {PackText::kShowInfo, "InfoText:  {1}"},
    {PackText::kShowTitle, "Title:     {1}"},
    {PackText::kShowLabel1, "Label 1:   {1}"},
    {PackText::kShowLabel2, "Label 2:   {1}"},
    {PackText::kShowTrailing,
     "Trailing:  {1} bytes follow the image; they are never sent to a device"},
};
static_assert(RowsInOrder(kPackTexts), "one row per PackText, in its order");

constexpr const char* Text(PackText key) { return kPackTexts[static_cast<int>(key)].text; }

}  // namespace brennix::pack
