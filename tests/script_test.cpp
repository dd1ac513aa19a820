// Scripts (input), the output log (output) and pause, seen through the command loop.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "screen/line_editor.h"
#include "session.h"
#include "temp_dir.h"

namespace kestrel::test {
namespace {

namespace fs = std::filesystem;


// A line-end character takes the line-end character right after it with it, whichever two they
// are, so a doubled \n ends one line just as \r\n does. In "; a\n\n\n; b" the first two characters
// end "; a" and the third ends an empty line, which shows as a bare prompt. The last line, "; g",
// is run without a line end.
TEST(Script, EveryLineEndVariantEndsOneLine) {
    struct Case { std::string text; std::string lines; };
    const Case cases[] = {
        {"; a\r\n; b\n\r; c\r\r; d\n\n; e\r; f\n; g", ">; a\n>; b\n>; c\n>; d\n>; e\n>; f\n>; g\n"},
        {"; a\n\n\n; b\n", ">; a\n>\n>; b\n"},
        {"; a\r\n\r\n; b\r\n", ">; a\n>\n>; b\n"},
        {"\n; a", ">\n>; a\n"},
        {"", ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string path = dir.file("s.scr", c.text);
        Session s;
        // The closing ">\n" is the prompt that finds no more input; for an empty script it follows
        // the echoed command directly.
        EXPECT_EQ(s.transcript("input " + path), ">input " + path + "\n" + c.lines + ">\n") << c.text;
        EXPECT_EQ(s.sim.console.script, nullptr);
    }
}

TEST(Script, ClosesWhenALineEndsAtTheFileEnd) {
    TempDir dir;
    Session s;
    char buf[128];
    // run makes a single pass of the loop, so the script is now open with its first line still
    // unread.
    s.run("input " + dir.file("end.scr", "; one\r\n"));
    readLine(s.sim, ">", buf);
    EXPECT_STREQ(buf, "; one");
    EXPECT_EQ(s.sim.console.script, nullptr);

    // Text remains after "; one", so the script stays open there. "; two" has no line end, and the
    // read that returns it closes the file.
    s.run("input " + dir.file("open.scr", "; one\n; two"));
    readLine(s.sim, ">", buf);
    EXPECT_NE(s.sim.console.script, nullptr);
    readLine(s.sim, ">", buf);
    EXPECT_STREQ(buf, "; two");
    EXPECT_EQ(s.sim.console.script, nullptr);
}

TEST(Script, LongLinesAreCutAndTheRestDropped) {
    TempDir dir;
    Session s;
    // The buffer holds 127 characters and the terminator, so 73 of the 200 are dropped. The next
    // read must start after the line end, not at the 128th x.
    s.run("input " + dir.file("long.scr", std::string(200, 'x') + "\n; next\n"));
    char buf[128];
    readLine(s.sim, ">", buf);
    EXPECT_EQ(std::string(buf), std::string(127, 'x'));
    readLine(s.sim, ">", buf);
    EXPECT_STREQ(buf, "; next");
}

TEST(Script, LinesComeFromTheScriptBeforeTheKeyboard) {
    TempDir dir;
    std::string path = dir.file("k.scr", "; scripted\n");
    Session s{HeadlessPlatform::Input::Keys};
    s.platform.keyWhenEmpty = key::EndOfInput;
    // "; typed" is already waiting in the key queue when the script opens, yet the script's line
    // comes first. EndOfInput on the drained queue is what ends the loop.
    s.platform.queueKeys("input " + path + "\r; typed\r");
    runCommandLoop(s.sim);
    EXPECT_EQ(s.platform.transcript(), ">input " + path + "\n>; scripted\n>; typed\n>\n");
}

TEST(Script, MissingFileIsReportedAndTheRunningScriptStops) {
    TempDir dir;
    std::string inner = dir.name("missing.scr");
    // The failed input closes the outer script as well: its second line never appears, and the
    // loop goes on with the next queued line.
    std::string outer = dir.file("outer.scr", "input " + inner + "\n; not run\n");
    Session s;
    EXPECT_EQ(s.transcript("input " + outer + "\n; typed"),
              ">input " + outer + "\n>input " + inner + "\n" + inner + " not found!\n>; typed\n>\n");
}

// Without a name, input closes the script it is read from and opens nothing, so the second line
// stays unread.
TEST(Script, InputAloneStopsTheScript) {
    TempDir dir;
    std::string path = dir.file("stop.scr", "input\n; not run\n");
    Session s;
    EXPECT_EQ(s.transcript("input " + path), ">input " + path + "\n>input\n>\n");
}

TEST(Script, NameEndsBeforeTrailingBlanksAndADirectoryIsNoScript) {
    TempDir dir;
    std::string path = dir.file("t.scr", "; ran\n");
    Session s;
    // The echo keeps the trailing blanks and the tab, while the name used to open the file ends
    // before them.
    EXPECT_EQ(s.transcript("input " + path + "  \t"), ">input " + path + "  \t\n>; ran\n>\n");
    EXPECT_EQ(s.run("input " + dir.path.string()), dir.path.string() + " not found! (Is a directory)\n");
    // t.scr is a plain file, so a path below it fails with a system reason, which is added in
    // parentheses.
    EXPECT_EQ(s.run("input " + path + "/x"), path + "/x not found! (Not a directory)\n");
    EXPECT_EQ(s.sim.console.script, nullptr);
}

TEST(Output, AppendsPromptsAndEchoesUntilClosed) {
    TempDir dir;
    std::string log = dir.file("out.log", "old\n");
    Session s;
    // A command is echoed before it takes effect. The line that opens the log is therefore missing
    // from it, while the output line that closes it is its last.
    s.transcript("output " + log + "\n; hi\nxyz\noutput\n; later");
    EXPECT_EQ(dir.read("out.log"), "old\n>; hi\n>xyz\n   command?\n>output\n");
    EXPECT_EQ(s.sim.console.log, nullptr);
}

TEST(Output, CreatesANewLogAndReplacesAnOpenOne) {
    TempDir dir;
    Session s;
    s.transcript("output " + dir.name("a.log") + "\n; one\noutput " + dir.name("b.log") + "\n; two");
    // The switching command is echoed while a.log is still open, so it lands there and b.log
    // starts with the line after it.
    EXPECT_EQ(dir.read("a.log"), ">; one\n>output " + dir.name("b.log") + "\n");
    EXPECT_EQ(dir.read("b.log"), ">; two\n>\n");
}

TEST(Output, UnusableNameIsANameError) {
    TempDir dir;
    Session s;
    // The message is indented to the column where the name starts: 7 for one blank after output, 8
    // for two.
    EXPECT_EQ(s.run("output /nonexistent-dir/x.log"), "       name?\n");
    EXPECT_EQ(s.run("output  " + dir.path.string()), "        name? (Is a directory)\n");
    EXPECT_EQ(s.sim.console.log, nullptr);
}

// With no log, Esc ends the script and another key lets it go on. With a log open, pause does not
// wait, so even a queued Esc leaves "; after" to run.
TEST(Pause, WaitsForAKeyOnlyInAScriptWithoutALog) {
    const std::string wait = "Press any key to continue, Esc to quit...";
    struct Case { int key; bool log; std::string shown; };
    const Case cases[] = {
        {key::Esc, false, ">pause\n" + wait + "\n>\n"},
        {'x', false, ">pause\n" + wait + "\n>; after\n>\n"},
        {key::Esc, true, ">pause\n>; after\n>\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string path = dir.file("p.scr", "pause\n; after\n");
        Session s;
        if (c.log) s.run("output " + dir.name("p.log"));
        s.run("input " + path);
        s.platform.queueKey(c.key);
        // An empty text queues no lines, so the loop reads just what the script holds.
        EXPECT_EQ(s.transcript(""), c.shown) << c.key << c.log;
    }
    Session s;
    s.platform.queueKey(key::Esc);
    EXPECT_EQ(s.run("pause"), "");
    // Outside a script pause must not take a key: the Esc is still in the queue.
    EXPECT_EQ(s.platform.pollKey(), key::Esc);
}

}  // namespace
}  // namespace kestrel::test
