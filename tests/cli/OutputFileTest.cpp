// Files the programs write for the user (logs, dumps, images): every place a
// program run as root could be steered into is refused, word for word, before
// anything in it changes; and a record that does not fit is taken back whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Files.h"
#include "brennix/cli/OutputFile.h"

namespace brennix {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty. Rows without a `kept` file lean on this: `before`
// is then an empty string.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// What a row sets up in its folder, and what must hold afterwards.
struct Scene {
    fs::path path;  // the output asked for
    std::vector<std::string> inputs;
    std::string problem;  // the refusal, word for word
    fs::path kept;        // a file whose bytes must not change
    fs::file_type type;   // what `path` still is afterwards, its link not followed
    std::unique_ptr<test::SmallDisk> disk;
};

struct Row {
    const char* name;
    const char* root;  // why the row needs root, or nullptr
    // Refused only when the record is added (AppendWhole), not when opened.
    bool refusedOnAppend;
    // Builds the scene in `dir`. Returns nullopt when it stands, or the reason why this system
    // cannot build it, and the test is then skipped instead of failed.
    std::function<std::optional<std::string>(const fs::path& dir, Scene& scene)> make;
};

// GoogleTest finds this by its name and argument type and prints the row's name in place of its
// raw bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// dir/shared (of `owner`, with `mode`) holds "evil", nobody's link to
// dir/mine, a folder of ours alone with a file in it; the path asked for is
// dir/shared/evil/line.jsonl.
std::optional<std::string> PlantFolderLink(const fs::path& dir, Scene& s, const char* owner,
                                           unsigned mode) {
    // `mine` is closed to others, so the user nobody cannot reach the file there himself; it would
    // take a program of root's that follows his link.
    const fs::path mine = dir / "mine";
    fs::create_directory(mine);
    fs::permissions(mine, fs::perms::owner_all);
    s.kept = mine / "line.jsonl";
    WriteAll(s.kept, "root's own\n");
    const fs::path shared = dir / "shared";
    fs::create_directory(shared);
    const fs::path evil = shared / "evil";
    fs::create_directory_symlink(mine, evil);
    if (std::string why = test::GiveLinkTo(evil, "nobody"); !why.empty()) return why;
    if (std::string why = test::GiveFolderTo(shared, owner, mode); !why.empty()) return why;
    s.path = evil / "line.jsonl";
    s.problem = Quoted(s.path) + ": " + Quoted(evil) +
                " is a symbolic link in a folder that others may write to, and it belongs to "
                "another user (uid " +
                std::to_string(test::UidOf("nobody")) +
                "): it is not followed; give a path without it";
    s.type = fs::file_type::regular;
    return std::nullopt;
}

const Row kRows[] = {
    {"final_symbolic_link", nullptr, false,
     [](const fs::path& dir, Scene& s) -> std::optional<std::string> {
         // Following the link would write into `victim`. The type checked afterwards is that of
         // the link, so replacing it by a new file is caught too.
         s.kept = dir / "victim";
         WriteAll(s.kept, "not yours\n");
         s.path = dir / "planted.log";
         fs::create_symlink(s.kept, s.path);
         s.problem = Quoted(s.path) + " is a symbolic link; give the file itself or a new name";
         s.type = fs::file_type::symlink;
         return std::nullopt;
     }},
    {"fifo", nullptr, false,
     [](const fs::path& dir, Scene& s) -> std::optional<std::string> {
         // Opening a FIFO for writing waits for a reader unless the open is non-blocking. This one
         // has no reader, so a blocking open would hang the test. `kept` stays empty because
         // reading the FIFO back would wait as well.
         s.path = dir / "fifo";
         if (std::string why = test::MakeFifo(s.path); !why.empty()) return "no FIFO: " + why;
         s.problem = Quoted(s.path) + " is not a regular file; give a file or a new name";
         s.type = fs::file_type::fifo;
         return std::nullopt;
     }},
    {"folder", nullptr, false,
     [](const fs::path& dir, Scene& s) -> std::optional<std::string> {
         s.path = dir / "folder";
         fs::create_directory(s.path);
         s.problem = Quoted(s.path) + " is not a regular file; give a file or a new name";
         s.type = fs::file_type::directory;
         return std::nullopt;
     }},
    {"another_users_file", "to give a file to another user", false,
     [](const fs::path& dir, Scene& s) -> std::optional<std::string> {
         s.path = s.kept = dir / "theirs.log";
         WriteAll(s.path, "theirs\n");
         if (std::string why = test::GiveToNobody(s.path); !why.empty()) return why;
         s.problem =
             Quoted(s.path) + " belongs to another user; give a file of your own or a new name";
         s.type = fs::file_type::regular;
         return std::nullopt;
     }},
    {"input_under_a_hard_link", nullptr, false,
     [](const fs::path& dir, Scene& s) -> std::optional<std::string> {
         const fs::path input = dir / "image.img";
         WriteAll(input, "the image\n");
         s.path = s.kept = dir / "image-again.img";
         fs::create_hard_link(input, s.path);
         // The path has another name than the input but is the same file, so comparing names would
         // miss it. The match stands second, after a file that does not exist, so the search must
         // not stop at the first entry.
         s.inputs = {dir / "other.img", input.string()};
         s.problem = Quoted(s.path) + " is the input file " + Quoted(input) + "; give another file";
         s.type = fs::file_type::regular;
         return std::nullopt;
     }},
    // root's own folder, reached through a link that another user put in a
    // folder open to all, or in another user's folder that others may write to.
    {"folder_link_in_a_sticky_folder", "to plant a link as another user", false,
     [](const fs::path& dir, Scene& s) -> std::optional<std::string> {
         // All may write to a 01777 folder. That it is root's own does not help: the link in it
         // belongs to nobody, so it is refused.
         return PlantFolderLink(dir, s, "root", 01777);
     }},
    {"folder_link_in_another_users_folder", "to plant a link as another user", false,
     [](const fs::path& dir, Scene& s) -> std::optional<std::string> {
         // Here the folder is daemon's and its group may write to it. The link belongs to neither
         // daemon nor root, which sets this case apart from the followed one in OutputFileWalk.
         return PlantFolderLink(dir, s, "daemon", 0770);
     }},
    {"full_disk", "to mount a small file system", true,
     [](const fs::path& dir, Scene& s) -> std::optional<std::string> {
         const fs::path small = dir / "small";
         fs::create_directory(small);
         s.disk = std::make_unique<test::SmallDisk>(small.string(), 4096);
         if (!s.disk->Why().empty()) return "cannot mount a small tmpfs: " + s.disk->Why();
         s.path = s.kept = small / "line.jsonl";
         // The file takes 3901 of the disk's 4096 bytes and leaves 195. A record of 1001 bytes can
         // start there but not end, so AppendWhole has to take back whatever part it wrote.
         WriteAll(s.path, std::string(3900, 'x') + "\n");
         s.problem = "No space left on device";
         s.type = fs::file_type::regular;
         return std::nullopt;
     }},
};

class OutputFileRefusal : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        dir_ = test::MakeTempFolder();
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override {
        // The disk goes first, as a mounted folder cannot be removed. The error code keeps a
        // failed clean-up from throwing.
        scene_.disk.reset();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    fs::path dir_;
    Scene scene_;
};

TEST_P(OutputFileRefusal, SaysWhyAndWritesNothing) {
    const Row& row = GetParam();
    if (row.root != nullptr && !test::IsRoot()) GTEST_SKIP() << "needs root " << row.root;
    if (const auto why = row.make(dir_, scene_)) GTEST_SKIP() << *why;
    const std::string before = ReadAll(scene_.kept);
    const std::string record = std::string(1000, 'r') + "\n";

    // Both modes run on the same scene, one after the other, and then ReplaceWhole. That works
    // because a refusal must leave the scene as it was.
    for (const OutputMode mode : {OutputMode::kAppend, OutputMode::kReplace}) {
        // The full-disk row needs its old 3901 bytes in place, so it is opened for appending
        // alone.
        if (row.refusedOnAppend && mode == OutputMode::kReplace) continue;
        SCOPED_TRACE(mode == OutputMode::kAppend ? "append" : "replace");
        const OutputFile out = OpenOutputFile(scene_.path.string(), mode, scene_.inputs);
        if (row.refusedOnAppend) {
            ASSERT_TRUE(out) << out.problem;
            EXPECT_EQ(AppendWhole(out.fd, record), scene_.problem);
            CloseOutputFile(out.fd);
        } else {
            EXPECT_FALSE(out);
            EXPECT_EQ(out.fd, -1);
            EXPECT_EQ(out.problem, scene_.problem);
            // This passes the -1 of a refused open, so CloseOutputFile has to put up with it.
            CloseOutputFile(out.fd);
        }
        // symlink_status does not follow a link at the end of the path, so a link that was
        // replaced by a file shows here.
        EXPECT_EQ(fs::symlink_status(scene_.path).type(), scene_.type);
        if (!scene_.kept.empty()) {
            EXPECT_EQ(ReadAll(scene_.kept), before) << "nothing was written";
        }
        if (scene_.type == fs::file_type::directory) {
            EXPECT_TRUE(fs::is_empty(scene_.path)) << "nothing was made inside";
        }
    }

    // Written beside it and renamed: refused for the same reasons, and
    // nothing is left behind.
    const auto entries = [&] {
        // Directory iteration has no fixed order, so the names are sorted to make the two lists
        // comparable. By default the walk does not enter symbolic links to folders.
        std::vector<fs::path> names;
        for (const auto& e : fs::recursive_directory_iterator(dir_)) names.push_back(e.path());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<fs::path> there = entries();
    // On the full disk the new file finds no room beside the old one; what was made of it must go
    // again, and the old one keeps its bytes.
    EXPECT_EQ(ReplaceWhole(scene_.path.string(), record, scene_.inputs), scene_.problem);
    EXPECT_EQ(entries(), there) << "a file was left or taken away";
    EXPECT_EQ(fs::symlink_status(scene_.path).type(), scene_.type);
    if (!scene_.kept.empty()) {
        EXPECT_EQ(ReadAll(scene_.kept), before) << "nothing was written";
    }
}

// The row names become the ends of the test names, so they have to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, OutputFileRefusal, ::testing::ValuesIn(kRows),
                         [](const auto& row) { return std::string(row.param.name); });

// A reader sees the old file or the new one: the new one takes the old one's
// place in one step, and a reader that holds the old one keeps it whole.
TEST(ReplaceWhole, PutsTheNewFileInPlaceInOneStep) {
    const fs::path dir = test::MakeTempFolder();
    ASSERT_FALSE(dir.empty());
    const fs::path path = dir / "station.prom";
    // Under 077 a plain 0644 would come out as 0600, so the permissions checked below show that
    // ReplaceWhole does not leave them to the umask. The variable hides the function, hence
    // ::umask.
    const mode_t umask = ::umask(077);
    // Kept in a variable so that the umask, which holds for the whole process, is put back before
    // an ASSERT can leave the test.
    const std::optional<std::string> made = ReplaceWhole(path.string(), "first\n");
    ::umask(umask);
    ASSERT_EQ(made, std::nullopt);
    EXPECT_EQ(ReadAll(path), "first\n");
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write |
                                                  fs::perms::group_read | fs::perms::others_read)
        << "0644 whatever the umask";

    // Opened before the replacement and read after it. It still gives "first" because a rename
    // leaves the old file alive for those who hold it open; writing into the same file would show
    // the new bytes here.
    std::ifstream reader(path, std::ios::binary);
    ASSERT_EQ(ReplaceWhole(path.string(), std::string(100000, 's') + "\n"), std::nullopt);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), "first\n")
        << "the old file was not written over";
    EXPECT_EQ(ReadAll(path).size(), 100001u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
        << "nothing left beside it";
    // ReplaceWhole does not make the missing folder but reports it with the system's reason.
    const fs::path nowhere = dir / "no-folder" / "x.prom";
    EXPECT_EQ(ReplaceWhole(nowhere.string(), "x\n"),
              "cannot open '" + nowhere.string() + "': No such file or directory");
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

// Links that nobody else could have planted are followed, wherever they lie
// on the way; missing folders are made along the same walk.
TEST(OutputFileWalk, FollowsLinksNobodyElseCouldPlantAndMakesFolders) {
    const fs::path dir = test::MakeTempFolder();
    ASSERT_FALSE(dir.empty());
    const fs::path real = dir / "real";
    fs::create_directories(real / "deep");
    fs::create_directory_symlink(real, dir / "ours");
    fs::create_directory(dir / "sub");
    // A relative link counts from its own folder: from dir/sub, ../real/deep is dir/real/deep.
    fs::create_directory_symlink("../real/deep", dir / "sub" / "up");
    // Pairs of the path asked for and the file it must reach. In sub/up/../b.log the link is
    // followed before the "..", so the way goes from real/deep up to real; shortening the text
    // first would give sub/b.log.
    std::vector<std::pair<fs::path, fs::path>> ways = {
        {dir / "ours" / "a.log", real / "a.log"},
        {dir / "sub" / "up" / ".." / "b.log", real / "b.log"},
    };
    if (test::IsRoot()) {
        // Ours in a folder open to all; the owner's own in a folder others may write to.
        fs::create_directory(dir / "shared");
        fs::create_directory_symlink(real, dir / "shared" / "mine");
        ASSERT_EQ(test::GiveFolderTo((dir / "shared").string(), "root", 01777), "");
        fs::create_directory(dir / "theirs");
        fs::create_directory_symlink(real, dir / "theirs" / "own");
        // The link and its folder both belong to daemon, who decides what lies there in any case.
        // With the same 0770 folder but a link of nobody's, the table above expects a refusal.
        ASSERT_EQ(test::GiveLinkTo((dir / "theirs" / "own").string(), "daemon"), "");
        ASSERT_EQ(test::GiveFolderTo((dir / "theirs").string(), "daemon", 0770), "");
        ways.emplace_back(dir / "shared" / "mine" / "c.log", real / "c.log");
        ways.emplace_back(dir / "theirs" / "own" / "d.log", real / "d.log");
    }
    for (const auto& [asked, reached] : ways) {
        SCOPED_TRACE(asked.string());
        // Written through the link and read back by the real path: the record must land in `real`,
        // in a file that this open made.
        const OutputFile out = OpenOutputFile(asked.string(), OutputMode::kAppend);
        ASSERT_TRUE(out) << out.problem;
        EXPECT_EQ(AppendWhole(out.fd, "record\n"), std::nullopt);
        CloseOutputFile(out.fd);
        EXPECT_EQ(ReadAll(reached), "record\n");
    }

    // Success is an empty string here, not nullopt as with ReplaceWhole. Two levels are missing
    // and both are made behind the link `ours`; a second call finds them and is content.
    EXPECT_EQ(MakeFolders((dir / "ours" / "new" / "state").string()), "");
    EXPECT_TRUE(fs::is_directory(real / "new" / "state"));
    EXPECT_EQ(MakeFolders((dir / "ours" / "new" / "state").string()), "") << "made before";
    WriteAll(dir / "file", "x");
    EXPECT_EQ(MakeFolders((dir / "file" / "state").string()),
              "cannot open '" + (dir / "file" / "state").string() + "': Not a directory");
    if (test::IsRoot()) {
        fs::create_directory(dir / "open");
        fs::create_directory_symlink(real, dir / "open" / "evil");
        ASSERT_EQ(test::GiveLinkTo((dir / "open" / "evil").string(), "nobody"), "");
        ASSERT_EQ(test::GiveFolderTo((dir / "open").string(), "root", 01777), "");
        // The last part does not exist yet, so the walk has to judge the link before it makes
        // anything behind it.
        const fs::path through = dir / "open" / "evil" / "brennix-update";
        EXPECT_EQ(MakeFolders(through.string()),
                  Quoted(through) + ": " + Quoted(dir / "open" / "evil") +
                      " is a symbolic link in a folder that others may write to, and it belongs "
                      "to another user (uid " +
                      std::to_string(test::UidOf("nobody")) +
                      "): it is not followed; give a path without it");
        EXPECT_FALSE(fs::exists(real / "brennix-update")) << "nothing was made through it";
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

}  // namespace
}  // namespace brennix
