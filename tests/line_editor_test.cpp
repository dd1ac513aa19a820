// The keyboard line editor: editing keys, insert and overwrite, history, macros and first-key
// shortcuts, read back from the returned line and the screen cells.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "screen/line_editor.h"
#include "session.h"
#include "temp_dir.h"

namespace kestrel::test {
namespace {

// Keys written as text: plain characters, and <Name> for the keys below.
std::vector<int> keysOf(const std::string& text) {
    // Names are looked up with at(), so a misspelt key name throws and fails the test instead of
    // being typed as text.
    static const std::map<std::string, int> names = {
        {"L", key::Left},    {"R", key::Right},  {"H", key::Home},   {"E", key::End},     {"Ins", key::Ins},
        {"Del", key::Del},   {"B", key::Backspace}, {"Esc", key::Esc}, {"Tab", key::Tab}, {"Enter", key::Enter},
        {"F1", key::F1},     {"F2", key::F2},    {"F3", key::F3},    {"F10", key::F10},   {"F11", key::F11},
        {"F12", key::F12},   {"CT", key::CtrlTab}, {"Up", key::Up},  {"Down", key::Down}, {"PgUp", key::PgUp},
        {"PgDn", key::PgDn},
    };
    std::vector<int> keys;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '<') {
            size_t end = text.find('>', i);
            // A "<" opens a key name only when a ">" follows with something between them; a lone
            // "<" or "<>" is typed as it stands. For "<L>" at 0, end is 2, the name is one
            // character long, and i moves on to the ">".
            if (end != std::string::npos && end > i + 1) {
                keys.push_back(names.at(text.substr(i + 1, end - i - 1)));
                i = end;
                continue;
            }
        }
        // Going through unsigned char keeps bytes from 0x80 up positive where char is signed.
        keys.push_back(static_cast<unsigned char>(text[i]));
    }
    return keys;
}

// The session must be declared before the console reference, since members are initialised in
// order and con is bound to a part of s.
struct Editor {
    Session s{HeadlessPlatform::Input::Keys};
    Console& con = s.sim.console;
    char buf[128] = {};

    // Once the queue is empty the platform reports end of input, so a line typed without Enter or
    // Esc still returns instead of waiting for a key.
    Editor() { s.platform.keyWhenEmpty = key::EndOfInput; }

    // Types the keys and reads one line with the prompt ">".
    std::string line(const std::string& keys) {
        // All keys are queued before reading starts. What readLine neither takes nor removes stays
        // there for the next call, which the F11 and F12 tests rely on.
        for (int k : keysOf(keys)) s.platform.queueKey(k);
        readLine(s.sim, ">", buf);
        return buf;
    }
    std::string shown(int row) {
        std::string t = s.platform.rowText(row);
        // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is an
        // empty string.
        return t.substr(0, t.find_last_not_of(' ') + 1);
    }
};

struct EditorTest : ::testing::Test, Editor {};

TEST_F(EditorTest, EditingKeys) {
    struct Case { const char* keys; const char* line; const char* shown; };
    const Case cases[] = {
        {"abcd<L><L>X<Enter>", "abXcd", ">abXcd"},
        {"<Ins>abcd<L><L>X<Enter>", "abXd", ">abXd"},
        {"<B>abc<Enter>", "abc", ">abc"},
        {"abc<Del><Enter>", "abc", ">abc"},
        {"abcd<L><L><B><Enter>", "acd", ">acd"},
        {"abcd<L><L><Del><Enter>", "abd", ">abd"},
        {"abcd<B><B><Enter>", "ab", ">ab"},
        {"abcd<H><Del><Enter>", "bcd", ">bcd"},
        {"abcd<H>X<Enter>", "Xabcd", ">Xabcd"},
        {"abcd<H><R>X<E>Y<Enter>", "aXbcdY", ">aXbcdY"},
        {"ab<L><L><L>X<Enter>", "Xab", ">Xab"},
        {"ab<R>X<Enter>", "abX", ">abX"},
        {"ab<Up><Down><PgUp><PgDn><F12>c<Enter>", "abc", ">abc"},
        {"ab<CT>c<Enter>", "abc", ">abc"},
        {"<Tab>x<Enter>", "       x", ">       x"},
        {"abc<H><Tab><Enter>", "       abc", ">       abc"},
        {"ab<Esc>", "", ">ab\\"},
        {"abcd<L><L><Esc>", "", ">ab\\d"},
    };
    for (const Case& c : cases) {
        Editor t;
        EXPECT_EQ(t.line(c.keys), c.line) << c.keys;
        EXPECT_EQ(t.shown(0), c.shown) << c.keys;
        EXPECT_EQ(t.con.cursorRow, 1) << c.keys;
        EXPECT_EQ(t.con.cursorColumn, 0) << c.keys;
    }
}

// Control keys edit the line; the others are not typed into it.
TEST_F(EditorTest, ControlKeys) {
    struct Case { const char* keys; const char* line; const char* shown; };
    const Case cases[] = {
        {"ab\x03", "", ">ab\\"},                                // Ctrl-C cancels as Esc does
        {"abcd<L><L>\x03", "", ">ab\\d"},
        {"bc\x01" "a\x05" "d<Enter>", "abcd", ">abcd"},          // Ctrl-A, Ctrl-E
        {"abc def<L><L>\x15<Enter>", "ef", ">ef"},               // Ctrl-U: before the cursor
        {"abc<H>\x15<Enter>", "abc", ">abc"},
        {"abc def<L><L>\x0b<Enter>", "abc d", ">abc d"},         // Ctrl-K: from the cursor on
        {"abc<E>\x0b<Enter>", "abc", ">abc"},
        {"go 10  \x17<Enter>", "go ", ">go"},                     // Ctrl-W: blanks and a word
        {"go 10,1f<L><L><L>\x17" "20<Enter>", "go 20,1f", ">go 20,1f"},
        {"go\x17\x17x<Enter>", "x", ">x"},
        {"ab\x0c" "c<Enter>", "abc", ">abc"},                     // Ctrl-L keeps the line
        {"ab\x04" "c<Enter>", "abc", ">abc"},                     // Ctrl-D in a line
        {"a\x02\x06\x07\x0e\x0f\x10\x11\x12\x13\x14\x16\x18\x19\x1a\x1c\x1d\x1e\x1f\x7f\x0a" "b<Enter>", "ab", ">ab"},
    };
    for (const Case& c : cases) {
        Editor t;
        EXPECT_EQ(t.line(c.keys), c.line) << c.keys;
        EXPECT_EQ(t.shown(0), c.shown) << c.keys;
        EXPECT_EQ(t.con.cursorRow, 1) << c.keys;
        EXPECT_EQ(t.con.cursorColumn, 0) << c.keys;
        EXPECT_FALSE(t.con.endOfInput) << c.keys;
    }
}

// Ctrl-D on an empty command line ends Kestrel; in a question's answer it is ignored.
TEST_F(EditorTest, CtrlDOnAnEmptyCommandLineEndsTheInput) {
    line("keep<Enter>");
    EXPECT_EQ(line("ab\x15\x04"), "");
    EXPECT_TRUE(con.endOfInput);
    EXPECT_STREQ(con.history.data(), "keep");

    Editor t;
    t.s.platform.queueKey(0x04);
    for (int k : keysOf("n<Enter>")) t.s.platform.queueKey(k);
    readLine(t.s.sim, "Overwrite it (Y/N)? ", t.buf);
    EXPECT_STREQ(t.buf, "n");
    EXPECT_FALSE(t.con.endOfInput);
}

TEST_F(EditorTest, LinesAreCutAt127Characters) {
    EXPECT_EQ(line(std::string(200, 'a') + "<Enter>"), std::string(127, 'a'));
    // In a full line neither Z is taken: the first comes in insert mode, the second after <Ins>
    // has switched to overwriting.
    EXPECT_EQ(line(std::string(127, 'b') + "<H>Z<L><Ins>Z<Enter>"), std::string(127, 'b'));
    // The full line took two rows after the prompt, and nothing else was drawn.
    EXPECT_EQ(shown(2), std::string(">").append(79, 'b'));
    // Prompt and line make 128 characters, 80 on row 2 and 48 on row 3. Rows 0 and 1 hold the
    // first line.
    EXPECT_EQ(shown(3), std::string(48, 'b'));
    EXPECT_EQ(shown(4), "");
}

TEST_F(EditorTest, EditingAcrossTheRowEnd) {
    // Y makes 91 characters, the backspace at the end leaves 90, and Z goes in before the last
    // two. With the prompt that is 92 cells: 80 on the first row and 12 on the second.
    EXPECT_EQ(line(std::string(90, 'x') + "<H>Y<E><B><L><L>Z<Enter>"), std::string("Y").append(87, 'x').append("Zxx"));
    EXPECT_EQ(shown(0), std::string(">Y").append(78, 'x'));
    EXPECT_EQ(shown(1), std::string(9, 'x') + "Zxx");
    EXPECT_EQ(con.cursorRow, 2);
    // Enter with the cursor on the first row still starts the next line below the whole line.
    EXPECT_EQ(line(std::string(90, 'x') + "<H><Enter>"), std::string(90, 'x'));
    EXPECT_EQ(con.cursorRow, 4);
    EXPECT_EQ(con.cursorColumn, 0);
}

TEST_F(EditorTest, HistoryRecallsTheRestOfThePreviousLine) {
    EXPECT_EQ(line("reg 5<Enter>"), "reg 5");
    EXPECT_EQ(line("re<F3><Enter>"), "reg 5");
    EXPECT_EQ(shown(1), ">reg 5");
    // The recalled characters are typed at the cursor.
    EXPECT_EQ(line("xy<L><F3><Enter>"), "xg 5y");
}

TEST_F(EditorTest, HistoryNotLongerThanTheLineTypesMacroThree) {
    EXPECT_EQ(line("reg 5<Enter>"), "reg 5");
    // Both lines have 5 characters, so nothing is left to recall and F3 turns to the third macro,
    // which has no text yet.
    EXPECT_EQ(line("abcde<F3><Enter>"), "abcde");
    std::strcpy(s.sim.macros.text[2].data(), "mac");
    EXPECT_EQ(line("abcdef<F3><Enter>"), "abcdefmac");
}

TEST_F(EditorTest, EscapedLinesAreNotRemembered) {
    line("reg 5<Enter>");
    EXPECT_EQ(line("abc<Esc>"), "");
    EXPECT_EQ(line("<F3><Enter>"), "reg 5");
    // An empty line is remembered.
    line("<Enter>");
    EXPECT_EQ(line("<F3><Enter>"), "");
}

TEST_F(EditorTest, InsertModeLastsAcrossLines) {
    line("<Ins><Enter>");
    EXPECT_FALSE(con.insertMode);
    // The mode set in the line before still holds, so X replaces the c; the next <Ins> turns
    // inserting back on.
    EXPECT_EQ(line("abc<L>X<Enter>"), "abX");
    EXPECT_EQ(line("<Ins>abc<L>X<Enter>"), "abXc");
}

TEST_F(EditorTest, MacroKeysAppendTheirText) {
    std::strcpy(s.sim.macros.text[1].data(), "cd");
    std::strcpy(s.sim.macros.text[9].data(), "ten");
    // The macro text goes to the end of the line although the cursor stood before the b, and
    // typing continues after it.
    EXPECT_EQ(line("ab<L><F2>e<Enter>"), "abcde");
    EXPECT_EQ(shown(0), ">abcde");
    EXPECT_EQ(line("<F10><F1><Enter>"), "ten");
    // 125 characters and the first "cd" fill the line to 127, so the second F2 adds nothing.
    EXPECT_EQ(line(std::string(125, 'z') + "<F2><F2><Enter>"), std::string(125, 'z') + "cd");
}

TEST_F(EditorTest, MacroEndingInALineFeedExecutesAtOnce) {
    std::strcpy(s.sim.macros.text[0].data(), "xyz\nignored");
    s.platform.queueKey(key::F1);
    // The line feed acts as Enter and the text after it is dropped. The second prompt finds the
    // queue empty, and that end of input ends the loop.
    runCommandLoop(s.sim);
    EXPECT_EQ(s.platform.transcript(), ">xyz\n   command?\n>\n");
    EXPECT_STREQ(con.history.data(), "xyz");
}

TEST_F(EditorTest, F12AsFirstKeyIsOneTraceStepWithoutEcho) {
    EXPECT_EQ(line("<F12>abc<Enter>"), "t");
    EXPECT_EQ(s.platform.transcript(), ">\n");
    // The keys waiting behind it were removed.
    EXPECT_EQ(line(""), "");
    // Had "abc" and Enter stayed in the queue, the call above would have returned "abc" without
    // reaching the end of input.
    EXPECT_TRUE(con.endOfInput);
    EXPECT_STREQ(con.history.data(), "");
}

TEST_F(EditorTest, F11AsFirstKeyGivesAnEmptyLine) {
    EXPECT_EQ(line("<F11>abc<Enter>"), "");
    EXPECT_EQ(s.platform.transcript(), ">");
    EXPECT_EQ(line(""), "");
    EXPECT_TRUE(con.endOfInput);
}

TEST_F(EditorTest, F11InALineShowsThePromptAndTheLineAgain) {
    // Showing the line again also puts the cursor at its end, so c follows the b although <L> had
    // moved before it.
    EXPECT_EQ(line("ab<L><F11>c<Enter>"), "abc");
    EXPECT_EQ(s.platform.transcript(), ">ab>abc\n");
}

TEST_F(EditorTest, EndOfInputEndsTheLineUnremembered) {
    line("keep<Enter>");
    EXPECT_EQ(line("abc"), "abc");
    EXPECT_TRUE(con.endOfInput);
    EXPECT_STREQ(con.history.data(), "keep");
}

TEST_F(EditorTest, LogReceivesPromptsAndTheEchoStream) {
    std::string path = (std::filesystem::temp_directory_path() / ("kestrel-editor-" + std::to_string(::getpid()))).string();
    con.log = std::fopen(path.c_str(), "wb");
    ASSERT_NE(con.log, nullptr);
    line("ab<B>c<Enter>");
    // The log must be closed before it is read, or buffered text could still be missing from the
    // file.
    con.closeLog();
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::filesystem::remove(path);
    // The log is a stream, not the final line: the erased b stays in it and the backspace appears
    // as a blank.
    EXPECT_EQ(text.str(), ">ab c\n");
}

// A state directory of the test's own while it lives.
struct OwnStateDirectory {
    // The tests declare this before their Editor, so the variable is set before the session is
    // built and restored after it is destroyed.
    TempDir dir;
    std::string saved;
    OwnStateDirectory() {
        const char* old = std::getenv("XDG_STATE_HOME");
        // The old value is copied before setenv, which may invalidate the pointer from getenv.
        saved = old ? old : "";
        setenv("XDG_STATE_HOME", dir.path.c_str(), 1);
    }
    ~OwnStateDirectory() { setenv("XDG_STATE_HOME", saved.c_str(), 1); }
    std::string file() const { return dir.read("kestrel/history"); }
};

TEST(LineHistory, UpAndDownBringBackEarlierLinesAndTheLineBeingTyped) {
    OwnStateDirectory state;
    Editor e;
    for (const char* typed : {"calc 1<Enter>", "calc 2<Enter>", "calc 2<Enter>", "<Enter>", "gone<Esc>"}) e.line(typed);
    // No empty line, no line twice in a row, nothing cancelled with Esc.
    EXPECT_EQ(e.line("ab<Up><Enter>"), "calc 2");
    // Only two lines are remembered here, so the extra Ups stay on the oldest. Entering it adds
    // "calc 1" again, because the newest was "calc 2".
    EXPECT_EQ(e.line("ab<Up><Up><Up><Up><Enter>"), "calc 1");
    EXPECT_EQ(e.line("ab<Up><Up><Down><Enter>"), "calc 1");
    EXPECT_EQ(e.line("ab<Up><Down>c<Enter>"), "abc");
    EXPECT_EQ(e.line("<Down>x<Enter>"), "x");
    // The shown line is replaced whole: a short line over a long one leaves nothing behind.
    e.line("a very long line<Enter>");
    e.line("ab<Enter>");
    EXPECT_EQ(e.line("<Up><Up><Down><Enter>"), "ab");
    EXPECT_EQ(e.shown(11), ">ab");
    // F3 still types the rest of the last line.
    EXPECT_EQ(e.line("a<F3><Enter>"), "ab");
    EXPECT_EQ(state.file(), "calc 1\ncalc 2\ncalc 1\nabc\nx\na very long line\nab\n");
}

TEST(LineHistory, IsKeptForTheNextRunAndHoldsTheNewest100Lines) {
    OwnStateDirectory state;
    std::filesystem::create_directories(state.dir.path / "kestrel");
    std::string lines;
    for (int i = 1; i <= 250; ++i) lines += "calc " + std::to_string(i) + "\n";
    state.dir.file("kestrel/history", lines);
    Editor e;
    EXPECT_EQ(e.line("<Up><Enter>"), "calc 250");  // the same as the newest: not added again
    std::string keys;
    for (int i = 0; i < 120; ++i) keys += "<Up>";
    // 120 Ups are more than the 100 lines held, so they stop at the oldest, 250 - 100 + 1 = 151.
    EXPECT_EQ(e.line(keys + "<Enter>"), "calc 151");
    // The file was cut to the lines kept, and the new line added.
    std::string kept;
    for (int i = 151; i <= 250; ++i) kept += "calc " + std::to_string(i) + "\n";
    EXPECT_EQ(state.file(), kept + "calc 151\n");
    Editor next;
    // The line added last, "calc 151", is now the newest, so the second Up reaches "calc 250".
    EXPECT_EQ(next.line("<Up><Up><Enter>"), "calc 250");
}

// A crash or a full disk can leave the last line without its line end.
TEST(LineHistory, ALastLineWithoutItsLineEndIsKeptApart) {
    OwnStateDirectory state;
    std::filesystem::create_directories(state.dir.path / "kestrel");
    state.dir.file("kestrel/history", "calc 111\ncalc 222");
    Editor e;
    EXPECT_EQ(e.line("<Up><Enter>"), "calc 222");
    e.line("calc 333<Enter>");
    EXPECT_EQ(state.file(), "calc 111\ncalc 222\ncalc 333\n");
    Editor next;
    EXPECT_EQ(next.line("<Up><Up><Enter>"), "calc 222");
}

TEST(LineHistory, AnswersToQuestionsAreNotKept) {
    OwnStateDirectory state;
    Editor e;
    for (int k : keysOf("y<Enter>")) e.s.platform.queueKey(k);
    char answer[128];
    // Unlike line(), this reads with a prompt other than ">", and the answer goes into neither the
    // recalled lines nor the file.
    readLine(e.s.sim, "Overwrite it (Y/N)? ", answer);
    EXPECT_STREQ(answer, "y");
    EXPECT_EQ(e.line("<Up><Enter>"), "");
    EXPECT_FALSE(std::filesystem::exists(state.dir.path / "kestrel/history"));
}

}  // namespace
}  // namespace kestrel::test
