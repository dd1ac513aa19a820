// browse: paging, the keys, wrapped rows, searching and the state kept between two viewings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "screen/line_editor.h"
#include "session.h"
#include "shell/startup.h"

namespace kestrel::test {
namespace {

namespace fs = std::filesystem;

const std::string header =
    "Find, Again, Esc to quit, cursor keys active: PgUp, PgDn, Home, End, Up, Down\n-----\n";

class Browse : public ::testing::Test {
protected:
    fs::path dir;
    Session s;

    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("kestrel-browse-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    }
    // One pass of the command loop over the command, so that the screen is left as the command
    // left it (leaving the viewer scrolls the window by one row).
    void runOnce(const std::string& command, const std::vector<int>& keys,
                 const std::vector<std::string>& answers) {
        s.platform.queueLine(command);
        for (const std::string& a : answers) s.platform.queueLine(a);
        for (int k : keys) s.platform.queueKey(k);
        readLine(s.sim, ">", s.sim.line.text);
        dispatchLine(s.sim);
    }
    // Runs the command with the keys queued and the answers as the lines that follow it, and
    // returns the texts shown after each header. The viewer is left when the keys are used up.
    std::vector<std::string> pages(const std::string& command, const std::vector<int>& keys,
                                   const std::vector<std::string>& answers = {}) {
        s.platform.queueLine(command);
        for (const std::string& a : answers) s.platform.queueLine(a);
        for (int k : keys) s.platform.queueKey(k);
        std::string out = s.transcript("");
        std::string echo = ">" + command + "\n" + header;
        EXPECT_EQ(out.substr(0, echo.size()), echo);
        std::string end = ">\n";  // the prompt that meets the end of input
        EXPECT_EQ(out.substr(out.size() - end.size()), end);
        out = out.substr(echo.size(), out.size() - echo.size() - end.size());
        std::vector<std::string> parts;
        size_t at = 0;
        for (;;) {
            size_t next = out.find(header, at);
            parts.push_back(out.substr(at, next == std::string::npos ? std::string::npos : next - at));
            if (next == std::string::npos) break;
            at = next + header.size();
        }
        return parts;
    }
};

// "L00\n" ... : lines from and to, the last without its line feed when cut.
std::string lines(int from, int to, bool lastLineFeed = true) {
    std::string text;
    for (int i = from; i <= to; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "L%02d", i);
        text += name;
        if (i < to || lastLineFeed) text += "\n";
    }
    return text;
}

// 60 lines: pages L00-L22, L23-L45 and L46-L59.
const std::string sixty = lines(0, 59);
const std::string page1 = lines(0, 22, false);
const std::string page2 = lines(23, 45, false);
const std::string page3 = lines(46, 59);

TEST_F(Browse, PagesForwardAndKeepsTheLastPageAtTheEnd) {
    std::string f = write("t.txt", sixty);
    // Leaving prints a line feed at the window's last row.
    EXPECT_EQ(pages("browse " + f, {'P', 'q', 'P', 'P', 'G', key::Esc}),
              (std::vector<std::string>{page1, page2, page3, page3, page3, page1 + "\n"}));
}

TEST_F(Browse, KeysAndTheirLettersMove) {
    std::string f = write("t.txt", sixty);
    struct Case { std::vector<int> keys; std::string last; };
    const Case cases[] = {
        {{key::PgDn}, page2},
        {{key::Down}, page2},
        {{key::PgDn, key::PgDn, key::Home}, page1},
        {{'O'}, lines(37, 59, false)},
        {{key::End}, lines(37, 59, false)},
        {{'q', 'q', 'h'}, page2},
        {{'q', 'q', key::PgUp}, page2},
        {{'q', key::Up}, page1},
        {{'i'}, page1},
        {{'q', 'q', 'q', 'I'}, page2},
        {{'Z', ' ', key::F1, key::Del, key::Enter}, page1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> shown = pages("browse " + f, c.keys);
        EXPECT_EQ(shown.back(), c.last + "\n") << shown.size();
    }
}

TEST_F(Browse, ResumesAtThePageItWasLeftOn) {
    std::string f = write("t.txt", sixty);
    pages("browse " + f, {'P', key::Esc});
    EXPECT_EQ(pages("browse", {}), std::vector<std::string>{page2 + "\n"});
    // At the end the last page shown is resumed, short as it is.
    pages("browse", {'P', 'P'});
    EXPECT_EQ(pages("browse", {}), std::vector<std::string>{page3 + "\n"});
    // A name starts at the top again.
    EXPECT_EQ(pages("browse " + f, {}), std::vector<std::string>{page1 + "\n"});
}

TEST_F(Browse, NameErrors) {
    EXPECT_EQ(s.run("browse"), "      name?\n");
    std::string f = write("t.txt", sixty);
    pages("browse " + f, {'P'});
    EXPECT_EQ(s.run("browse nosuch.txt"), "                 name?\n");
    EXPECT_EQ(s.run("browse " + dir.string()), std::string(7 + dir.string().size(), ' ') + "name? (Is a directory)\n");
    // A name that fails takes nothing from the file browsed before.
    EXPECT_EQ(pages("browse", {}), std::vector<std::string>{page2 + "\n"});
    fs::remove(f);
    EXPECT_EQ(s.run("browse"), "      name?\n");
}

TEST_F(Browse, TheScreenShowsThePageUnderTheHeader) {
    std::string f = write("t.txt", sixty);
    runOnce("browse " + f, {'P', 'F'}, {"nowhere"});
    // Leaving scrolled the window by one row.
    EXPECT_EQ(s.platform.rowText(0).substr(0, 21), "----- text not found!");
    EXPECT_EQ(s.platform.rowText(1).substr(0, 4), "L46 ");
    EXPECT_EQ(s.platform.rowText(14).substr(0, 4), "L59 ");
    EXPECT_EQ(s.platform.rowText(15), std::string(80, ' '));
}

TEST_F(Browse, LongLinesTakeMoreRows) {
    // A row of exactly 80 columns and its line feed are one row; 100 columns are two; a tab
    // at column 7 reaches column 16 as the console draws it.
    std::string a80(80, 'A'), b100(100, 'B'), tabbed = "1234567\t" + std::string(72, 'C');
    std::string text = a80 + "\n" + b100 + "\r\n" + tabbed + "\n" + lines(3, 40);
    std::string f = write("wide.txt", text);
    std::string first = a80 + "\n" + b100 + "\r\n" + tabbed + "\n" + lines(3, 20, false);
    // The text stream keeps every line feed.
    EXPECT_EQ(pages("browse " + f, {'P'}), (std::vector<std::string>{first, lines(21, 40) + "\n"}));
    // The screen has no empty row after a full one.
    runOnce("browse " + f, {}, {});
    EXPECT_EQ(s.platform.rowText(1), a80);
    EXPECT_EQ(s.platform.rowText(2), std::string(80, 'B'));
    EXPECT_EQ(s.platform.rowText(3).substr(0, 21), std::string(20, 'B') + " ");
    EXPECT_EQ(s.platform.rowText(4).substr(0, 17), "1234567         C");
    EXPECT_EQ(s.platform.rowText(5).substr(0, 9), "CCCCCCCC ");
    EXPECT_EQ(s.platform.rowText(6).substr(0, 4), "L03 ");
    EXPECT_EQ(s.platform.rowText(23).substr(0, 4), "L20 ");
    // Stepping back from the second page counts the same rows.
    EXPECT_EQ(pages("browse " + f, {'P', 'H'}).back(), first + "\n");
    // End: the 23 rows before the end of the file.
    EXPECT_EQ(pages("browse " + f, {'O'}).back(), lines(18, 40, false) + "\n");
}

TEST_F(Browse, FindSearchesFromTheNextPageWithoutRegardToCase) {
    std::string text = sixty;
    text.replace(text.find("L30"), 3, "n30");
    text.replace(text.find("L50"), 3, "n50");
    std::string f = write("t.txt", text);
    std::string withN30 = page2;
    withN30.replace(withN30.find("L30"), 3, "n30");
    std::string withN50 = page3;
    withN50.replace(withN50.find("L50"), 3, "n50");

    EXPECT_EQ(pages("browse " + f, {'f'}, {"N5"}),
              (std::vector<std::string>{page1 + "Text? N5\n", withN50 + "\n"}));
    // Again finds the next page that holds the text, the one right after the page shown.
    EXPECT_EQ(pages("browse " + f, {'F', 'A'}, {"n"}),
              (std::vector<std::string>{page1 + "Text? n\n", withN30, withN50 + "\n"}));
    // With no further page holding it, Again comes back to the page after the one shown.
    EXPECT_EQ(pages("browse " + f, {'F', 'A'}, {"n5"}),
              (std::vector<std::string>{page1 + "Text? n5\n", withN50, withN50 + "text not found!\n"}));
}

TEST_F(Browse, TextOnlyOnTheShownPageIsNotFound) {
    std::string f = write("t.txt", sixty);
    // The search comes back to where it started: the page after the one shown.
    EXPECT_EQ(pages("browse " + f, {'F'}, {"L05"}),
              (std::vector<std::string>{page1 + "Text? L05\n", page2 + "text not found!\n"}));
}

TEST_F(Browse, AnEmptySearchShowsTheNextPage) {
    std::string f = write("t.txt", sixty);
    EXPECT_EQ(pages("browse " + f, {'F', 'A'}, {""}),
              (std::vector<std::string>{page1 + "Text? \n", page2, page3 + "\n"}));
}

TEST_F(Browse, EmptyAndBinaryFiles) {
    EXPECT_EQ(pages("browse " + write("empty.txt", ""), {'P', 'O', 'H'}),
              (std::vector<std::string>{"", "", "", "\n"}));
    // A NUL shows as a blank, and text after it is still found.
    std::string binary = std::string("ab\0cd\n", 6) + lines(1, 22) + std::string("x\0CD\n", 5);
    EXPECT_EQ(pages("browse " + write("bin", binary), {'F'}, {"cd"}),
              (std::vector<std::string>{"ab cd\n" + lines(1, 22, false) + "Text? cd\n", "x CD\n\n"}));
}

}  // namespace
}  // namespace kestrel::test
