// dir: patterns, directories, the four-column layout and the pause of long listings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "session.h"
#include "temp_dir.h"

namespace kestrel::test {
namespace {

namespace fs = std::filesystem;

// Each test lists a fresh directory of its own, which is also the current directory.
class Dir : public ::testing::Test {
protected:
    // Members are built in declaration order, and dir copies temp.path, so temp has to come first.
    // Session comes last, so it is also destroyed first, while the directory object still exists.
    TempDir temp{true};
    fs::path dir = temp.path;
    Session s;

    // The temporary stream closes at the end of the statement, so the one-byte file is complete
    // before the next command lists it.
    void touch(const std::string& name) { std::ofstream(dir / name) << "x"; }
};

// The names a listing shows, sorted; the lines are split at tabs and line feeds.
std::vector<std::string> namesIn(const std::string& out) {
    // A short name is followed by two tabs, so empty pieces are skipped: "a\t\tb\n" gives a and b.
    // Text after the last tab or line feed is dropped. The sort makes the result independent of
    // the directory's order, which the file system chooses.
    std::vector<std::string> names;
    std::string name;
    for (char c : out) {
        if (c == '\t' || c == '\n') {
            if (!name.empty()) names.push_back(name);
            name.clear();
        } else {
            name += c;
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

using Names = std::vector<std::string>;

TEST_F(Dir, PatternsMatchLikeDosWildcardsWithoutRegardToCase) {
    for (const char* n : {"a.hex", "B.HEX", "prog.cod", "prog", ".hidden", "ab.hexx", "abc.txt"}) touch(n);
    fs::create_directory(dir / "sub.d");
    struct Case { const char* pattern; Names names; };
    const Case cases[] = {
        {"", {".hidden", "B.HEX", "a.hex", "ab.hexx", "abc.txt", "prog", "prog.cod", "sub.d"}},
        {"&", {".hidden", "B.HEX", "a.hex", "ab.hexx", "abc.txt", "prog", "prog.cod", "sub.d"}},
        {"*.*", {".hidden", "B.HEX", "a.hex", "ab.hexx", "abc.txt", "prog", "prog.cod", "sub.d"}},
        {"*", {".hidden", "B.HEX", "a.hex", "ab.hexx", "abc.txt", "prog", "prog.cod", "sub.d"}},
        {"*.hex", {"B.HEX", "a.hex"}},
        {"?.HEX", {"B.HEX", "a.hex"}},
        {"prog.*", {"prog", "prog.cod"}},
        {"a*", {"a.hex", "ab.hexx", "abc.txt"}},
        {"a??.*", {"abc.txt"}},
        {"*.d", {"sub.d"}},
        {"PROG", {"prog"}},
    };
    for (const Case& c : cases) EXPECT_EQ(namesIn(s.run(std::string("dir ") + c.pattern)), c.names) << c.pattern;
}

TEST_F(Dir, ADirectoryNameListsItsContentsWithEitherSeparator) {
    fs::create_directories(dir / "sub" / "deeper");
    std::ofstream(dir / "sub" / "one.hex") << "x";
    std::ofstream(dir / "sub" / "two.txt") << "x";
    const Names all{"deeper", "one.hex", "two.txt"};
    EXPECT_EQ(namesIn(s.run("dir sub")), all);
    EXPECT_EQ(namesIn(s.run("dir sub/")), all);
    EXPECT_EQ(namesIn(s.run("dir sub\\")), all);
    EXPECT_EQ(namesIn(s.run("dir " + (dir / "sub").string())), all);
    // Only the part after the last separator is the pattern; what stands before it selects the
    // directory.
    EXPECT_EQ(namesIn(s.run("dir sub\\*.hex")), Names{"one.hex"});
    EXPECT_EQ(namesIn(s.run("dir sub/deeper/..")), all);
}

TEST_F(Dir, NothingMatching) {
    touch("a.hex");
    EXPECT_EQ(s.run("dir *.cod"), "No files\n");
    EXPECT_EQ(s.run("dir missing/"), "No files\n");
    EXPECT_EQ(s.run("dir missing/*.hex"), "No files\n");
    // An existing directory without entries gives the same message as a missing one, and its own
    // name is not listed.
    fs::create_directory(dir / "empty");
    EXPECT_EQ(s.run("dir empty"), "No files\n");
}

TEST_F(Dir, NamesLineUpInFourColumns) {
    // Names of 1 to 6 characters take two tabs, of 7 to 14 one; both reach the next column.
    const Names names{"a", "abcdef", "abcdefg", "abcdefghijklmn", "x.hex"};
    for (const std::string& n : names) touch(n);
    std::string out = s.run("dir");
    EXPECT_EQ(namesIn(out), names);
    // The listing in the directory's own order, as the output must show it.
    Names ordered;
    // The directory is not changed after the listing, so this second walk is expected to meet the
    // entries in the order the command did.
    for (const auto& entry : fs::directory_iterator(dir)) ordered.push_back(entry.path().filename().string());
    std::string expected;
    for (size_t i = 0; i < ordered.size(); ++i)
        expected += ordered[i] + ((i + 1) % 4 == 0 ? "\n" : ordered[i].size() > 6 ? "\t" : "\t\t");
    // Five names leave the second row unfinished, so its name is followed by its tabs and then by
    // this closing line feed.
    expected += "\n";
    EXPECT_EQ(out, expected);
    // On screen the names stand at columns 0, 16, 32 and 48.
    int row = s.platform.cursorRow() - 2;
    // Two rows were printed and the cursor stands below them, so the first is two rows up. Entry
    // 4, for example, is looked for at row + 1, column 0.
    for (size_t i = 0; i < ordered.size(); ++i) {
        int r = row + static_cast<int>(i / 4);
        int column = static_cast<int>(i % 4) * 16;
        EXPECT_EQ(s.platform.rowText(r).substr(column, ordered[i].size()), ordered[i]) << i;
    }
}

TEST_F(Dir, LongListingsPauseAfter24Lines) {
    // The names run from f1000 to f1099, all five characters long, and fill 25 rows of four.
    for (int i = 0; i < 100; ++i) touch(std::to_string(1000 + i).insert(0, 1, 'f'));
    std::string out = s.run("dir");
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // 24 rows, the prompt and the 25th row make 26 lines. A full last row therefore gets no extra
    // line feed, which would show here as a 27th, empty line.
    ASSERT_EQ(lines.size(), 26u);
    EXPECT_EQ(lines[24], "Press any key to continue...");
    // The first and the last find agree only if the prompt occurs once; the check before has shown
    // that it is there at all.
    EXPECT_EQ(out.find("Press any key"), out.rfind("Press any key"));
    EXPECT_EQ(namesIn(out).size(), 101u);  // the prompt splits into one more "name"
}

TEST_F(Dir, EscBetweenEntriesEndsTheListing) {
    for (int i = 0; i < 10; ++i) touch(std::to_string(i).insert(0, 1, 'f'));
    // A key other than Esc must not cut the listing short.
    s.platform.queueKey('x');
    EXPECT_EQ(namesIn(s.run("dir")).size(), 10u);
    s.platform.queueKey(key::Esc);
    std::string out = s.run("dir");
    EXPECT_EQ(namesIn(out).size(), 1u);
    // The entry printed before the stop keeps its two tabs, and the line is still closed, so later
    // output starts on a fresh line.
    EXPECT_EQ(out.substr(out.size() - 3), "\t\t\n");
}

}  // namespace
}  // namespace kestrel::test
