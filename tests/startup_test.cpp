// Start-up: options, script arguments, the file argument and the banner.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "session.h"
#include "temp_dir.h"

namespace kestrel::test {
namespace {

namespace fs = std::filesystem;


// Each test builds a fresh Session, hands a command line to runKestrel through start, and then
// checks the transcript or the simulator's fields. start puts the program name in argv[0], so the
// strings a test gives begin at argv[1]. The argv pointers refer to the text of args, the
// function's own copy, and so hold only until start returns.
int start(Session& s, std::vector<std::string> args) {
    std::vector<char*> argv;
    // A writable array, because argv takes char* and a string literal is const.
    static char program[] = "kestrel";
    argv.push_back(program);
    for (std::string& a : args) argv.push_back(a.data());
    return runKestrel(s.sim, static_cast<int>(argv.size()), argv.data());
}

TEST(StartUp, PrintsTheBannerThenPrompts) {
    Session s;
    EXPECT_EQ(start(s, {}), 0);
    const std::string& t = s.platform.transcript();
    ASSERT_NE(t.find("Kestrel"), std::string::npos);
    // "Kestrel" has 7 characters, so an offset of 8 leaves exactly one character between it and
    // the chip name.
    EXPECT_EQ(t.find("16F84A"), t.find("Kestrel") + 8);
    EXPECT_NE(t.find("\n\nUse \"H\" for help.\n>"), std::string::npos);
    // Title, three notices, an empty line and the help line.
    int lines = 0;
    for (char c : t.substr(0, t.find("Use \"H\""))) lines += c == '\n';
    EXPECT_EQ(lines, 5);
    // No line wraps on the 80-column screen: each fits in 79 columns.
    for (size_t start = 0, end; (end = t.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 79u) << t.substr(start, end - start);
}

TEST(StartUp, OptionsAreMatchedInAnyCaseAndOthersIgnored) {
    // The wide mode, once chosen, clears the tall mode's capability.
    struct Case { const char* option; uint16_t vesa; bool vga; bool translate; };
    // Both modes are allowed below, so only the option narrows the choice: an unknown option
    // leaves the wide mode 0x10B, /vga gives the 50-line mode, and /none gives neither.
    const Case cases[] = {{"/NoNe", 0, false, true},
                          {"/VGA", 0, true, true},
                          {"/vga", 0, true, true},
                          {"--no-translate", 0x10B, false, false},
                          {"/other", 0x10B, false, true}};
    for (const Case& c : cases) {
        // A new session for each case, so that no mode or flag carries over from the one before.
        Session s;
        s.platform.allowMode(ScreenMode::Text80x50, true);
        s.platform.allowMode(ScreenMode::Text132x50, true);
        start(s, {c.option});
        EXPECT_EQ(s.sim.screen.vesaTextMode, c.vesa) << c.option;
        EXPECT_EQ(s.sim.screen.vgaFiftyLines, c.vga) << c.option;
        EXPECT_EQ(s.sim.cpu.translate, c.translate) << c.option;
        // An option is never read as a script name.
        EXPECT_EQ(s.platform.transcript().find("translate"), std::string::npos) << s.platform.transcript();
    }
}

TEST(StartUp, OnlyTheLastScriptRunsAfterTheBanner) {
    TempDir dir;
    std::string a = dir.file("a.scr", "; from a\n");
    std::string b = dir.file("b.scr", "; from b\n");
    Session s;
    start(s, {"-" + a, "/vga", "-" + b});
    const std::string& t = s.platform.transcript();
    EXPECT_EQ(t.find("from a"), std::string::npos);
    size_t help = t.find("Use \"H\" for help.\n");
    // The prompt sign directly before the text shows that the script's line was taken as input at
    // the prompt.
    size_t line = t.find(">; from b\n");
    ASSERT_NE(line, std::string::npos);
    EXPECT_LT(help, line);
}

TEST(StartUp, MissingScriptIsReportedAndStartUpGoesOn) {
    Session s;
    // The queued line stands for typed input; its echo after the prompt shows that the command
    // loop was reached.
    s.platform.queueLine("q");
    start(s, {"-/nonexistent/x.scr"});
    EXPECT_NE(s.platform.transcript().find("/nonexistent/x.scr not found!\n"), std::string::npos);
    EXPECT_NE(s.platform.transcript().find(">q\n"), std::string::npos);
}

TEST(StartUp, FirstPlainArgumentIsTheFileToLoad) {
    Session s;
    // Neither the options around it nor the later plain argument may replace the first name.
    start(s, {"/vga", "first.hex", "-/nonexistent/x.scr", "second.hex"});
    EXPECT_STREQ(s.sim.fileName.data(), "first.hex");
}

TEST(StartUp, AbsolutePathsAreFilesNotOptions) {
    Session s;
    // Both arguments begin with a slash, but only the second is a path; its name is kept although
    // there is no such file.
    start(s, {"/vga", "/no/such/dir/prog.hex"});
    EXPECT_STREQ(s.sim.fileName.data(), "/no/such/dir/prog.hex");
}

TEST(StartUp, HelpFileLivesBesideTheExecutable) {
    Session s;
    start(s, {});
    std::string path = s.sim.helpFilePath.data();
    ASSERT_GE(path.size(), 11u);
    EXPECT_EQ(path.substr(path.size() - 12), "/DUZU84Z.DAT");
}

}  // namespace
}  // namespace kestrel::test
