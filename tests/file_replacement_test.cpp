// save, create and hex replace a file whole or not at all, through a symbolic link too; the log
// follows a link as well.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "fixtures/file_fixtures.h"
#include "session.h"

namespace kestrel::test {
namespace {

namespace fs = std::filesystem;

// Directory iteration reports names starting with a dot too, so a leftover hidden temporary file
// shows up in the set. It does not descend into subdirectories.
std::set<std::string> filesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

struct Writer {
    const char* command;
    size_t size;  // of what it writes
};
// Each size is above the 1000 bytes the limit allows, so every one of the three commands is cut
// off in the middle of its output.
const Writer writers[] = {{"save", 6512}, {"create", 2192}, {"hex", 6167}};

TEST(FileReplacement, AFailedWriteLeavesTheOldFileWhole) {
    for (const Writer& w : writers) {
        ScratchDir dir;
        const std::string old(4000, 'k');
        // Written before the limit is set, since 4000 bytes would not fit under it either.
        writeFile("old.out", old);
        Session s;
        std::string out;
        {
            FileSizeLimit limit(1000);  // as a full disk: writes past it fail short
            // The "y" answers the overwrite question; the limit ends with this block, so the
            // checks below run without it.
            out = s.transcript(std::string(w.command) + " old.out\ny");
        }
        EXPECT_EQ(out, std::string(">") + w.command + " old.out\nold.out already exists. Overwrite it (Y/N)? y\n"
                       "Cannot write to file\n>\n") << w.command;
        EXPECT_TRUE(readFile("old.out") == old) << w.command;  // compared whole, not printed
        EXPECT_EQ(filesIn(dir.dir), std::set<std::string>{"old.out"}) << w.command;  // no temporary file left
    }
}

TEST(FileReplacement, ASymbolicLinkIsFollowedToItsTarget) {
    for (const Writer& w : writers) {
        ScratchDir dir;
        fs::create_directory("keep");
        writeFile("keep/target", "old");
        // A mode that a newly created file would not normally get, so the check at the end can
        // tell whether the replacement took over the mode of the old target.
        fs::permissions("keep/target", fs::perms(0640));
        fs::create_symlink("keep/target", "link");
        Session s;
        std::string out;
        {
            FileSizeLimit limit(1000);
            out = s.transcript(std::string(w.command) + " link\ny");
        }
        EXPECT_NE(out.find("Cannot write to file\n"), std::string::npos) << w.command << out;
        EXPECT_EQ(readFile("keep/target"), "old") << w.command;
        // Looks in the target's directory, where a temporary file for the target could be left.
        EXPECT_EQ(filesIn("keep"), std::set<std::string>{"target"}) << w.command;

        // The same session repeats the command without the limit, which also shows that a failed
        // write does not spoil the next one.
        s.transcript(std::string(w.command) + " link\ny");
        EXPECT_TRUE(fs::is_symlink("link")) << w.command;
        EXPECT_EQ(fs::read_symlink("link"), "keep/target") << w.command;
        EXPECT_EQ(readFile("keep/target").size(), w.size) << w.command;
        EXPECT_EQ(fs::status("keep/target").permissions() & fs::perms::all, fs::perms(0640)) << w.command;
        EXPECT_EQ(filesIn("keep"), std::set<std::string>{"target"}) << w.command;
    }
}

TEST(FileReplacement, ANewFileAppearsOnlyWhenWrittenWhole) {
    ScratchDir dir;
    Session s;
    {
        FileSizeLimit limit(1000);
        EXPECT_EQ(s.run("save new.pic"), "Cannot write to file\n");
    }
    EXPECT_TRUE(filesIn(dir.dir).empty());
    // Empty output means no overwrite question was asked: the failed attempt left nothing under
    // that name.
    EXPECT_EQ(s.run("save new.pic"), "");
    EXPECT_EQ(readFile("new.pic").size(), 6512u);
    EXPECT_EQ(filesIn(dir.dir), std::set<std::string>{"new.pic"});
}

// A session killed between its writes and the rename leaves its temporary file; the next save of
// the same file removes it, and leaves alone those of live processes and of other files.
TEST(FileReplacement, TemporaryFilesOfEndedProcessesAreRemoved) {
    pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    // Reaping the child frees its process ID; until then it would still exist as a zombie and
    // could pass for a live process.
    waitpid(child, nullptr, 0);
    // The parent of the test process stands for a live owner, as it is neither the session's own
    // process nor an ended one.
    const std::string dead = std::to_string(child), live = std::to_string(getppid());
    for (const Writer& w : writers) {
        ScratchDir dir;
        writeFile("x.pic", "old");
        // Each name misses the pattern of a removable file in one point: a live process, another
        // target, text after ".tmp", or no counter after the process ID.
        const std::set<std::string> kept = {".x.pic." + live + "-0.tmp", ".y.pic." + dead + "-0.tmp",
                                            ".x.pic." + dead + "-0.tmp.old", ".x.pic." + dead + ".tmp"};
        for (const std::string& name : kept) writeFile(name, "kept");
        writeFile(".x.pic." + dead + "-0.tmp", "stale");
        // A counter of two digits must be recognised as well as the 0 above.
        writeFile(".x.pic." + dead + "-12.tmp", "stale");
        Session s;
        s.transcript(std::string(w.command) + " x.pic\ny");
        std::set<std::string> expected = kept;
        expected.insert("x.pic");
        EXPECT_EQ(filesIn(dir.dir), expected) << w.command;
        EXPECT_EQ(readFile("x.pic").size(), w.size) << w.command;
    }
}

TEST(OutputLog, IsCreatedThroughADanglingLinkAndExtendedThroughALink) {
    ScratchDir dir;
    fs::create_directory("logs");
    // The target does not exist yet, so the first output command has to create it through the
    // link.
    fs::create_symlink("logs/session.log", "link.log");
    Session s;
    s.transcript("output link.log\n; one\noutput");
    EXPECT_TRUE(fs::is_symlink("link.log"));
    // The command that opens the log is not in it, while the "output" that closes it is.
    EXPECT_EQ(readFile("logs/session.log"), ">; one\n>output\n");
    s.transcript("output link.log\n; two\noutput");
    // The second log is appended after the first rather than replacing it.
    EXPECT_EQ(readFile("logs/session.log"), ">; one\n>output\n>; two\n>output\n");
}

}  // namespace
}  // namespace kestrel::test
