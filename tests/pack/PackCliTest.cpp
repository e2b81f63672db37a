/*
 * Runs the packer executable as a child process and judges it from outside, by its exit code, its
 * printed text and the files it leaves. The tests lay their input in a temporary folder with
 * WriteBytes, start the program with Run and look at the result with ReadBytes or QFile::exists.
 * Expected bytes come from calling the packing library directly, so BuildImage and SampleFirmware
 * are the reference for the commands. Images with unusual headers are assembled by hand with
 * ScrambleHeader.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <iostream>

#include "Programs.h"
#include "brennix/pack/Packer.h"

namespace brennix::pack {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The command line: errors exit non-zero and never leave an output file behind.
class PackCli : public ::testing::Test {
protected:
    // Returns the exit code, or -1 after a crash, so a test that expects exactly 1 or 2 also fails
    // when the program crashes. A null pointer skips the stream that a test does not look at.
    int Run(const QStringList& args, QString* err = nullptr, QByteArray* out = nullptr) {
        QProcess p;
        p.start(BRENNIX_PACK_EXE, args);
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
        EXPECT_TRUE(p.waitForFinished(30000));
        if (err) *err = QString::fromUtf8(p.readAllStandardError());
        if (out) *out = p.readAllStandardOutput();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    QString Path(const char* name) const { return dir.filePath(name); }
    // A failed ASSERT leaves only this helper, not the calling test. The QFile destructor flushes
    // and closes the file, so a child process started afterwards sees all the bytes.
    void WriteBytes(const char* name, const Bytes& data) {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(data.data()), static_cast<qint64>(data.size()));
    }
    // A file that cannot be opened reads as empty, so a missing output shows up as a failed
    // comparison.
    Bytes ReadBytes(const char* name) const {
        QFile f(Path(name));
        if (!f.open(QIODevice::ReadOnly)) return {};
        const QByteArray data = f.readAll();
        return Bytes(data.begin(), data.end());
    }
    // Fixes version, tag and text, so the image expected from these arguments is
    // BuildImage(firmware, {1, 0}, 1, "x").
    static QStringList Build(const QString& in, const QString& out) {
        return {"build", "--in", in, "--version", "1.0", "--tag", "1", "--info", "x", "--out", out};
    }
    // The test framework makes a new fixture object for each test, so the folder starts empty.
    // Checks that list the whole folder rely on this.
    QTemporaryDir dir;
};

// The label joins the two halves of the tag with the size in hex: 5000 bytes are 0x1388, which
// gives ABCD-0001-1388.
TEST_F(PackCli, BuildsAnImageThatInfoReads) {
    WriteBytes("fw.bin", SampleFirmware(5000, 2));
    ASSERT_EQ(Run({"build", "--in", Path("fw.bin"), "--version", "2.3", "--tag", "ABCD0001",
                   "--info", "Test", "--out", Path("fw.img")}),
              0);
    QProcess p;
    p.start(BRENNIX_PACK_EXE, {"info", Path("fw.img")});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(p.readAllStandardOutput().contains("Version 2.3 (ABCD-0001-1388)"));
}

TEST_F(PackCli, RefusalsLeaveNoOutput) {
    WriteBytes("fw.bin", SampleFirmware(5000, 2));
    WriteBytes("short.bin", SampleFirmware(287, 2));
    const QStringList good = {"--version", "1.0", "--tag", "0x1", "--info", "x"};
    struct Case {
        QStringList args;
        const char* mentions;
    };
    // Each case breaks one thing and keeps the other arguments valid, and the message must name
    // what was wrong. 287 bytes are one short of the end of the header at 288, and the info text
    // has 17 characters where 16 fit.
    const Case cases[] = {
        {QStringList{"--in", Path("short.bin"), "--out", Path("out.img")} + good, "287"},
        {QStringList{"--in", Path("missing.bin"), "--out", Path("out.img")} + good, "missing.bin"},
        {{"--in", Path("fw.bin"), "--version", "1.300", "--tag", "1", "--info", "x", "--out",
          Path("out.img")},
         "300"},
        {{"--in", Path("fw.bin"), "--version", "1.0", "--tag", "0xG", "--info", "x", "--out",
          Path("out.img")},
         "0xG"},
        {{"--in", Path("fw.bin"), "--version", "1.0", "--tag", "1", "--info", "seventeen chars!!",
          "--out", Path("out.img")},
         "16"},
        {QStringList{"--in", Path("fw.bin"), "--out", Path("no/such/dir/out.img")} + good,
         "out.img"},
        {QStringList{"--in", Path("fw.bin")} + good, "--out"},
    };
    for (const auto& c : cases) {
        QString err;
        EXPECT_NE(Run(QStringList{"build"} + c.args, &err), 0) << c.args.join(' ').toStdString();
        EXPECT_TRUE(err.contains(c.mentions)) << err.toStdString();
        EXPECT_FALSE(QFile::exists(Path("out.img")));
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2) << "no temporary files left";
}

// Scripts tell a wrong command line (2, with a pointer to the right help) from
// a file that could not be used (1).
TEST_F(PackCli, UsageErrorsExitTwoFileErrorsOne) {
    // These bytes also fill the header area with data, which build refuses with 1. The bad version
    // must still give 2, so the command line is judged before the content of the file.
    WriteBytes("fw.bin", Bytes(1000, 7));
    const struct {
        QStringList args;
        int code;
        const char* hint;  // "" for no hint
    } cases[] = {
        {{}, 2, "Try 'brennix-pack --help'"},
        {{"frobnicate"}, 2, "Try 'brennix-pack --help'"},
        {{"build", "--in"}, 2, "Try 'brennix-pack build --help'"},
        {{"build", "--in", Path("fw.bin"), "--version", "1.0", "--tag", "1", "--info", "x"},
         2,
         "Try 'brennix-pack build --help'"},
        {{"build", "--in", Path("fw.bin"), "--version", "one", "--tag", "1", "--info", "x", "--out",
          Path("o.img")},
         2,
         "Try 'brennix-pack build --help'"},
        {{"build", "--in", Path("fw.bin"), "--in", Path("other.bin"), "--version", "1.0", "--tag",
          "1", "--info", "x", "--out", Path("o.img")},
         2,
         "Try 'brennix-pack build --help'"},
        {{"sample", "--size", "10", "--out", Path("s.bin"), "stray"},
         2,
         "Try 'brennix-pack sample --help'"},
        {{"sample", "--size", "", "--out", Path("s.bin")}, 2, "Try 'brennix-pack sample --help'"},
        {{"info"}, 2, "Try 'brennix-pack info --help'"},
        {{"embed", "--out", Path("e.cpp")}, 2, "Try 'brennix-pack embed --help'"},
        {{"info", Path("none.img")}, 1, ""},
        {{"build", "--in", Path("none.bin"), "--version", "1.0", "--tag", "1", "--info", "x",
          "--out", Path("o.img")},
         1,
         ""},
    };
    for (const auto& c : cases) {
        QString err;
        EXPECT_EQ(Run(c.args, &err), c.code) << c.args.join(' ').toStdString() << "\n"
                                             << err.toStdString();
        // With a hint, it must be the last thing printed and name the command if that was
        // recognised. Without one, the file is at fault and the message must not send the reader
        // to the help.
        if (*c.hint) {
            EXPECT_TRUE(err.endsWith(QString(c.hint) + " for more information.\n"))
                << err.toStdString();
        } else {
            EXPECT_FALSE(err.contains("--help")) << err.toStdString();
        }
    }
    // Help that was asked for is a success and goes to standard output, unlike the hints above.
    for (const char* command : {"build", "info", "sample", "embed"}) {
        QProcess p;
        p.start(BRENNIX_PACK_EXE, {command, "--help"});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_TRUE(
            p.readAllStandardOutput().startsWith(QByteArray("Usage: brennix-pack ") + command))
            << command;
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"fw.bin"}) << "nothing written";
}

TEST_F(PackCli, InfoRefusesFilesThatAreNoImage) {
    // The message has to mention 288, the smallest size that holds a whole header: 256 bytes
    // before it and 32 of its own.
    WriteBytes("short.bin", Bytes(100, 0));
    QString err;
    EXPECT_NE(Run({"info", Path("short.bin")}, &err), 0);
    EXPECT_TRUE(err.contains("288")) << err.toStdString();
    EXPECT_NE(Run({"info", Path("none.bin")}, &err), 0);

    // Firmware that was never packed: its "header" is whatever code lies there.
    Bytes raw = SampleFirmware(5000, 2);
    // Sample firmware is 0xFF in 256..287. Copying 32 of its other bytes there gives the header
    // area ordinary content instead of blank space.
    std::copy(raw.begin() + 1000, raw.begin() + 1032, raw.begin() + 256);
    ASSERT_THROW(FirmwareImage::LoadPacked(raw, true), ImageError) << "the flasher refuses it";
    WriteBytes("raw.bin", raw);
    Bytes empty = SampleFirmware(1000, 2);
    // The header is well formed but gives an image size of 0, so there is nothing to program.
    ScrambleHeader(empty, BiosHeader::Make(1, 0, 0, 0, "empty"));
    WriteBytes("empty.img", empty);
    for (const char* name : {"short.bin", "raw.bin", "empty.img"}) {
        QByteArray out;
        EXPECT_EQ(Run({"info", Path(name)}, &err, &out), 1) << name;
        // All checks have to come before the first printed field; otherwise a script could take
        // half a description for a result.
        EXPECT_TRUE(out.isEmpty()) << name << ": no field before the refusal\n"
                                   << out.toStdString();
        EXPECT_TRUE(err.startsWith("brennix-pack: '" + Path(name) +
                                   "' does not look like a packed image: "))
            << err.toStdString();
    }
}

TEST_F(PackCli, InfoTellsOfBytesPastTheImage) {
    Bytes file = BuildImage(SampleFirmware(5000, 2), {1, 0}, 0, "x");
    // The header still says 5000 while the file grows to 5300 bytes, so 300 are trailing. That is
    // a remark and not an error, and the exit code stays 0.
    file.resize(5300, 0xEE);
    WriteBytes("long.img", file);
    QByteArray out;
    EXPECT_EQ(Run({"info", Path("long.img")}, nullptr, &out), 0);
    EXPECT_TRUE(out.contains("ImageSize: 0x00001388 (5000 bytes to program)\n"))
        << out.toStdString();
    EXPECT_TRUE(
        out.contains("Trailing:  300 bytes follow the image; they are never sent to a device\n"))
        << out.toStdString();
}

TEST_F(PackCli, EmbeddingRefusesImagesTheProgramCannotUse) {
    // The build embeds the image through this command, so these fail the build.
    WriteBytes("short.img", Bytes(287, 0));
    // The header claims 1001 bytes in a block of 1000, one more than there is to send.
    Bytes overclaiming = SampleFirmware(1000, 4);
    ScrambleHeader(overclaiming, BiosHeader::Make(1, 0, 1001, 0, ""));
    WriteBytes("over.img", overclaiming);
    Bytes escaping = SampleFirmware(1000, 4);
    ScrambleHeader(escaping, BiosHeader::Make(1, 0, 1000, 0, "\x1B]0;owned\a"));
    WriteBytes("escape.img", escaping);
    for (const char* name : {"short.img", "over.img", "escape.img"}) {
        QString err;
        EXPECT_NE(Run({"embed", "--in", Path(name), "--out", Path("out.cpp")}, &err), 0) << name;
        EXPECT_TRUE(err.contains("cannot be embedded")) << err.toStdString();
        EXPECT_FALSE(QFile::exists(Path("out.cpp")));
    }
    WriteBytes("good.img", BuildImage(SampleFirmware(300, 4), {1, 0}, 0, ""));
    EXPECT_EQ(Run({"embed", "--in", Path("good.img"), "--out", Path("out.cpp")}), 0);
    EXPECT_TRUE(QFile::exists(Path("out.cpp")));
    // An embedded image with nothing to program still updates nothing, as it always did.
    Bytes empty = SampleFirmware(300, 4);
    ScrambleHeader(empty, BiosHeader::Make(1, 0, 0, 0, "empty"));
    WriteBytes("empty.img", empty);
    // The info command refuses an image of size 0 while embed takes it, so the two cannot share
    // one rule.
    EXPECT_EQ(Run({"embed", "--in", Path("empty.img"), "--out", Path("empty.cpp")}), 0);
}

TEST_F(PackCli, InfoLetsNoControlCharacterThrough) {
    // Refused as the flasher refuses it, and nothing of the text is repeated.
    Bytes image = SampleFirmware(1000, 4);
    ScrambleHeader(image, BiosHeader::Make(1, 0, 1000, 0, "\x1B[2J\rhidden\a"));
    WriteBytes("crafted.img", image);
    QString err;
    QByteArray out;
    EXPECT_EQ(Run({"info", Path("crafted.img")}, &err, &out), 1);
    EXPECT_TRUE(out.isEmpty()) << out.toStdString();
    EXPECT_TRUE(err.contains("control characters")) << err.toStdString();
    EXPECT_FALSE(err.contains('\x1B') || err.contains('\r') || err.contains('\a'));

    // File names reach the messages too. The escape byte in this one has to come out as the four
    // visible characters \x1B, with the rest of the name unchanged.
    EXPECT_NE(Run({"info", Path("no\x1B[8msuch.img")}, &err), 0);
    EXPECT_TRUE(err.contains("no\\x1B[8msuch.img")) << err.toStdString();
    EXPECT_FALSE(err.contains('\x1B'));
}

TEST_F(PackCli, ReadsStopPastTheLargestImage) {
    QFile sparse(Path("sparse.bin"));
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    // The LL suffix is needed because 3 << 30 does not fit in a 32-bit int.
    ASSERT_TRUE(sparse.resize(3LL << 30));  // 3 GiB, all of it a hole
    sparse.close();
    // /dev/zero never ends and reports no useful length, so the limit has to hold while reading,
    // not just against the file size. Without it the child would run on until Run gives up after
    // 30 seconds. The limit 1048575 is 2^20 - 1.
    for (const QString& path : {Path("sparse.bin"), QString("/dev/zero")}) {
        QString err;
        EXPECT_NE(Run({"info", path}, &err), 0) << path.toStdString();
        EXPECT_TRUE(err.contains("holds more than 1048575 bytes")) << err.toStdString();
        EXPECT_NE(Run({"build", "--in", path, "--version", "1.0", "--tag", "1", "--info", "x",
                       "--out", Path("out.img")},
                      &err),
                  0);
        EXPECT_TRUE(err.contains("holds more than 1048575 bytes")) << err.toStdString();
        EXPECT_NE(Run({"embed", "--in", path, "--out", Path("out.cpp")}, &err), 0);
        EXPECT_TRUE(err.contains("holds more than 1048575 bytes")) << err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(Path("out.img")));
    EXPECT_FALSE(QFile::exists(Path("out.cpp")));
}

// The output is written in place, and a root shell must not be steered into
// other files: it is never a link, a device node, a FIFO, a folder, someone
// else's file or the input under any name.
TEST_F(PackCli, OutputIsANewOrRegularFileOfOurOwnOtherThanTheInput) {
    namespace fs = std::filesystem;
    const Bytes firmware = SampleFirmware(5000, 2);
    const Bytes image = BuildImage(firmware, {1, 0}, 0, "x");
    WriteBytes("fw.bin", firmware);
    WriteBytes("fw.img", image);
    WriteBytes("victim", Bytes(10, 0xAA));
    WriteBytes("theirs.bin", Bytes(10, 0xAA));
    // Opening a FIFO for writing normally waits for a reader, so the program has to look at the
    // file type before it opens the output, or these cases could hang until the timeout in Run.
    ASSERT_EQ(QProcess::execute("mkfifo", {Path("fifo")}), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    ASSERT_TRUE(QFile::link(Path("fw.bin"), Path("fw-link.bin")));
    ASSERT_TRUE(QFile::link(Path("victim"), Path("link")));
    // A hard link is a second name for the same file and does not show as a link. Comparing paths,
    // even resolved ones, would not reveal it as the input; the identity of the file has to be
    // compared.
    fs::create_hard_link(Path("fw.bin").toStdString(), Path("hard.bin").toStdString());
    fs::create_hard_link(Path("fw.img").toStdString(), Path("hard.img").toStdString());
    const QString dotted = dir.path() + "/./fw.bin";
    // Both commands need privileges, so their exit codes decide whether the extra cases run.
    // Without them theirs.bin is not used as an output.
    const bool root = QProcess::execute("mknod", {Path("null"), "c", "1", "3"}) == 0 &&
                      QProcess::execute("chown", {"nobody", Path("theirs.bin")}) == 0;

    const auto q = [](const QString& path) { return "'" + path + "'"; };
    const QString link = " is a symbolic link; give the file itself or a new name";
    const QString notRegular = " is not a regular file; give a file or a new name";
    const QString input = " is the input file";
    // Ends the message about the input. If the two paths are spelled differently, the input is
    // named in between: 'hard.bin' is the input file 'fw.bin'; give another file.
    const QString another = "; give another file";
    struct Case {
        QStringList args;
        QString problem;
    };
    // The expected texts also fix the order of the checks. The path folder/../fw-link.bin is a
    // symbolic link that leads to the input, and the message about the input wins. The plain link
    // case leads to an unrelated file and gets the message about links.
    std::vector<Case> cases = {
        {Build(Path("fw.bin"), Path("link")), q(Path("link")) + link},
        {{"sample", "--size", "300", "--out", Path("link")}, q(Path("link")) + link},
        {{"embed", "--in", Path("fw.img"), "--out", Path("link")}, q(Path("link")) + link},
        {Build(Path("fw.bin"), Path("fifo")), q(Path("fifo")) + notRegular},
        {Build(Path("fw.bin"), Path("folder")), q(Path("folder")) + notRegular},
        {{"embed", "--in", Path("fw.img"), "--out", Path("fifo")}, q(Path("fifo")) + notRegular},
        {{"sample", "--size", "300", "--out", Path("fifo")}, q(Path("fifo")) + notRegular},
        {Build(Path("fw.bin"), Path("fw.bin")), q(Path("fw.bin")) + input + another},
        {Build(Path("fw-link.bin"), Path("fw.bin")),
         q(Path("fw.bin")) + input + " " + q(Path("fw-link.bin")) + another},
        {Build(Path("fw.bin"), Path("folder/../fw-link.bin")),
         q(Path("folder/../fw-link.bin")) + input + " " + q(Path("fw.bin")) + another},
        {Build(Path("fw.bin"), Path("hard.bin")),
         q(Path("hard.bin")) + input + " " + q(Path("fw.bin")) + another},
        {Build(Path("fw.bin"), dotted), q(dotted) + input + " " + q(Path("fw.bin")) + another},
        {{"embed", "--in", Path("fw.img"), "--out", Path("fw.img")},
         q(Path("fw.img")) + input + another},
        {{"embed", "--in", Path("hard.img"), "--out", Path("fw.img")},
         q(Path("fw.img")) + input + " " + q(Path("hard.img")) + another},
    };
    if (root) {
        cases.push_back({Build(Path("fw.bin"), Path("null")), q(Path("null")) + notRegular});
        cases.push_back(
            {{"sample", "--size", "300", "--out", Path("null")}, q(Path("null")) + notRegular});
        cases.push_back({{"sample", "--size", "300", "--out", Path("theirs.bin")},
                         q(Path("theirs.bin")) +
                             " belongs to another user; give a file of your own or a new name"});
    } else {
        std::cout << "left out, needs root: a device node and another user's file\n";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QString err;
        // An unusable output counts as a wrong command line, hence 2 and not 1.
        EXPECT_EQ(Run(c.args, &err), 2);
        const QString said = "brennix-pack: " + c.problem + "\nTry 'brennix-pack " +
                             c.args.front() + " --help' for more information.\n";
        EXPECT_EQ(err.toStdString(), said.toStdString());
    }
    // The refusal alone is not enough: opening a target for writing could already have emptied it,
    // so kinds and contents are checked after all cases have run.
    EXPECT_TRUE(fs::is_fifo(Path("fifo").toStdString()));
    EXPECT_TRUE(fs::is_empty(Path("folder").toStdString()));
    EXPECT_TRUE(fs::is_symlink(Path("fw-link.bin").toStdString()));
    EXPECT_TRUE(fs::is_symlink(Path("link").toStdString()));
    EXPECT_EQ(ReadBytes("victim"), Bytes(10, 0xAA));
    EXPECT_EQ(ReadBytes("theirs.bin"), Bytes(10, 0xAA));
    EXPECT_EQ(ReadBytes("fw.bin"), firmware) << "the input is untouched";
    EXPECT_EQ(ReadBytes("fw.img"), image) << "the input is untouched";
    if (root) {
        EXPECT_TRUE(fs::is_character_file(Path("null").toStdString()));
    }
}

// The header would overwrite whatever the firmware keeps in 256..287.
TEST_F(PackCli, BuildRefusesDataWhereTheHeaderGoes) {
    // Two stray bytes in an area that is otherwise 0xFF. The message counts them and gives the
    // first and last offset, 261 and 280, although the bytes between them are blank.
    Bytes firmware = SampleFirmware(5000, 2);
    firmware[261] = 0x00;
    firmware[280] = 0x42;
    WriteBytes("fw.bin", firmware);
    QString err;
    EXPECT_EQ(Run(Build(Path("fw.bin"), Path("fw.img")), &err), 1);
    for (const char* part :
         {"2 of bytes 256..287 are not 0xFF, from offset 261 to 280", "--overwrite-header-area"}) {
        EXPECT_TRUE(err.contains(part)) << part << "\n" << err.toStdString();
    }
    EXPECT_FALSE(err.contains("--help")) << "the file is at fault, not the command line";
    EXPECT_FALSE(QFile::exists(Path("fw.img")));

    // The option lifts the refusal and changes nothing else: the result equals BuildImage on the
    // same bytes, which does not itself object to data in the header area.
    EXPECT_EQ(Run(Build(Path("fw.bin"), Path("fw.img")) << "--overwrite-header-area", &err), 0)
        << err.toStdString();
    EXPECT_EQ(ReadBytes("fw.img"), BuildImage(firmware, {1, 0}, 1, "x"));

    // Blank is all 0x00 as well as all 0xFF; sample firmware packs as it is.
    std::fill(firmware.begin() + 256, firmware.begin() + 288, 0x00);
    WriteBytes("zeroed.bin", firmware);
    EXPECT_EQ(Run(Build(Path("zeroed.bin"), Path("zeroed.img")), &err), 0) << err.toStdString();
    ASSERT_EQ(Run({"sample", "--size", "40000", "--seed", "2026", "--out", Path("sample.bin")}), 0);
    EXPECT_EQ(Run(Build(Path("sample.bin"), Path("sample.img")), &err), 0) << err.toStdString();
}

TEST_F(PackCli, SeedIsA32BitNumber) {
    // 4294967296 is 2^32, one past the range, and 18446744073709551617 is 2^64 + 1, which would
    // pass as 1 if the parser wrapped at 64 bits. Hex, exponent and leading space are refused as
    // well.
    for (const char* seed : {"-1", "4294967296", "18446744073709551617", "0x10", "1e3", " 1"}) {
        QString err;
        EXPECT_EQ(Run({"sample", "--size", "300", "--seed", seed, "--out", Path("s.bin")}, &err), 2)
            << seed;
        EXPECT_TRUE(err.contains("from 0 to 4294967295")) << err.toStdString();
        EXPECT_TRUE(err.endsWith("Try 'brennix-pack sample --help' for more information.\n"))
            << err.toStdString();
        EXPECT_FALSE(QFile::exists(Path("s.bin"))) << seed;
    }
    // Both ends of the range have to reach the generator unchanged. The second round writes over
    // the s.bin of the first.
    for (const std::uint32_t seed : {0u, 4294967295u}) {
        ASSERT_EQ(Run({"sample", "--size", "300", "--seed", QString::number(seed), "--out",
                       Path("s.bin")}),
                  0);
        EXPECT_EQ(ReadBytes("s.bin"), SampleFirmware(300, seed)) << seed;
    }
}

TEST_F(PackCli, OutputReplacesAFileOfOurOwnWhole) {
    WriteBytes("fw.bin", SampleFirmware(5000, 2));
    // This file is four times as long as the new image. Since the output is written in place, it
    // has to be cut to length, or 15000 old bytes would follow the 5000 new ones.
    WriteBytes("old.img", Bytes(20000, 0xAA));
    ASSERT_EQ(Run(Build(Path("fw.bin"), Path("old.img"))), 0);
    EXPECT_EQ(ReadBytes("old.img"), BuildImage(SampleFirmware(5000, 2), {1, 0}, 1, "x"))
        << "nothing of the longer file left at its end";
}

}  // namespace
}  // namespace brennix::pack
