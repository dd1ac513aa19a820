// Firmware tests: assert, expect and exit at the prompt and in scripts, the exit statuses, the JUnit
// report, and the example programs' test scripts on a broken program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "session.h"
#include "temp_dir.h"

namespace kestrel::test {
namespace {

namespace fs = std::filesystem;

std::string example(const std::string& name) { return std::string(KESTREL_SOURCE_DIR "/examples/") + name; }

// What a command printed after its own line, in a session that runs the greeting example at 4 MHz
// with its soft UART set up.
struct UartSession : Session {
    // These three commands count as typed lines, so the first command of a test using this session
    // is reported as stdin:4.
    UartSession() {
        run("load " + example("uart_hello.hex"));
        run("frequency 4M");
        run("softuart b1 9600 8n1");
    }
};

// The last line of a transcript.
std::string lastLine(const std::string& text) {
    // A final newline is left out of the search, or the last line would be empty. For "a\nb\n",
    // end is 3, the newline before it is at 1, and the result is the one character from 2, "b".
    // Empty text gives an empty string.
    size_t end = text.size() > 0 && text.back() == '\n' ? text.size() - 1 : text.size();
    size_t start = text.rfind('\n', end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

TEST(Assert, PassesSilentlyAndFailsWithTheLineTheValuesAndTheText) {
    struct Case { const char* line; const char* printed; };
    // An empty printed text marks a passing case. Messages about the form are indented to the
    // column where reading stopped: "assert 3" is 8 characters long, so "value?" follows 8 spaces.
    const Case cases[] = {
        {"assert 3 3", ""},
        {"assert (1+2) .3 sum", ""},
        // Compared on 16 bits.
        {"assert 10005 5", ""},
        {"assert [24] 5a i2c read back", "assert failed (stdin:1): [24] is 00, expected 5A: i2c read back\n"},
        {"assert w 123", "assert failed (stdin:1): w is 00, expected 123\n"},
        {"assert", "      expression?\nassert failed (stdin:1): expression?\n"},
        {"assert 3", "        value?\nassert failed (stdin:1): value?\n"},
        {"assert nosuchname 3", "       expression?\nassert failed (stdin:1): expression?\n"},
    };
    for (const Case& c : cases) {
        Session s;
        EXPECT_EQ(s.run(c.line), c.printed) << c.line;
        // Bad syntax counts as a failure just as a wrong value does, so a mistyped check cannot
        // pass unnoticed.
        EXPECT_EQ(s.sim.firmwareTests.failures, c.printed[0] ? 1u : 0u) << c.line;
    }
}

// The failure names the script and the line of it; lines typed count on their own.
TEST(Assert, NamesTheScriptLineAndCountsTypedLinesApart) {
    TempDir dir(true);
    std::ofstream("test.kst") << "; checks\n\nassert 1 1\r\nassert 2 3 second\n";
    Session s;
    // The assert is the third typed line; the four lines of the script in between do not move that
    // count.
    std::string out = s.transcript("calc 1\ninput test.kst\nassert 4 5");
    EXPECT_NE(out.find(">assert 2 3 second\nassert failed (test.kst:4): 2 is 02, expected 03: second\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find(">assert 4 5\nassert failed (stdin:3): 4 is 04, expected 05\n"), std::string::npos) << out;
    EXPECT_EQ(s.sim.firmwareTests.failures, 2u);
}

TEST(ExpectUart, StopsRightAfterTheByteThatCompletesTheText) {
    UartSession s;
    std::string out = s.run("expect uart \"Hello\"");
    // rfind with position 0 only matches at the start of the text, so this checks the beginning
    // and ignores the rest of the output.
    EXPECT_EQ(out.rfind("Hello\nBreakpoint: Expectation met\n", 0), 0u) << out;
    const uint64_t stoppedAt = s.sim.run.totalCycles;
    EXPECT_EQ(s.sim.firmwareTests.failures, 0u);

    // Two cycles earlier the "o" had not come.
    UartSession earlier;
    // A new session runs the same program from the same start, so the cycle count of the first one
    // can serve as its limit. The dot marks the number as decimal, as to_string writes it.
    out = earlier.run("expect uart \"Hello\" ic=." + std::to_string(stoppedAt - 2));
    EXPECT_EQ(lastLine(out), "expect failed (stdin:4): uart received \"Hell\", expected \"Hello\"") << out;
}

// The text is looked for in the bytes since the last expect uart, those of earlier runs included;
// a failure shows the last 60 of them, escaped.
TEST(ExpectUart, LooksAtTheBytesSinceTheLastExpectation) {
    UartSession s;
    s.run("go ic=.8000");
    // Already received: no run.
    const uint64_t cycles = s.sim.run.totalCycles;
    // The command itself decodes the escapes: 48 and 65 are the hex codes of "H" and "e", so this
    // looks for "Hello".
    EXPECT_EQ(s.run("expect uart \"\\x48\\x65llo\""), "");
    EXPECT_EQ(s.sim.run.totalCycles, cycles);
    // Not received yet, so this one has to run. Its match uses up everything through "PIC", and
    // the next search starts at "16F84A!".
    EXPECT_NE(s.run("expect uart \"PIC\""), "");
    EXPECT_GT(s.sim.run.totalCycles, cycles);
    std::string out = s.run("expect uart \"Hello\" 20ms");
    // The "Hello" that came earlier no longer counts. The line is 7 because three setup commands,
    // go and two expectations came before it.
    EXPECT_EQ(lastLine(out), "expect failed (stdin:7): uart received \"16F84A!\\r\\n\", expected \"Hello\"") << out;

    UartSession again;
    // After the C++ escapes the command reads a quoted backslash, space and quote, each special
    // character escaped. The program never sends them, so the message shows both texts in escaped
    // form.
    out = again.run("expect uart \"\\\\ \\\"\" 40ms");
    EXPECT_EQ(lastLine(out),
              "expect failed (stdin:4): uart received \"Hello from the PIC16F84A!\\r\\n\", expected \"\\\\ \\\"\"")
        << out;
    EXPECT_EQ(again.sim.firmwareTests.failures, 1u);

    UartSession many;
    // Puts bytes straight into the receive record without running: digits by index, except a zero
    // byte at 40. The last 60 are those from 40 to 99, so the zero byte is the first one shown.
    for (int i = 0; i < 100; ++i) noteReceivedByte(many.sim, static_cast<uint8_t>(i == 40 ? 0 : '0' + i % 10));
    out = many.run("expect uart \"zz\" ic=10");
    // Byte 40 is escaped, 41 to 49 give "123456789", and the loop adds the five tens from 50 to
    // 99. The limit counts received bytes, not the longer escaped text, and a zero byte does not
    // end it.
    std::string last60 = "\\x00123456789";
    for (int i = 0; i < 5; ++i) last60 += "0123456789";
    EXPECT_EQ(lastLine(out), "expect failed (stdin:4): uart received \"" + last60 + "\", expected \"zz\"") << out;
}

TEST(Expect, FormsThatCannotBeTakenFailTheExpectation) {
    struct Case { const char* line; const char* printed; };
    // Each first line points at the column where reading stopped, and the second line is the
    // failure that gets counted.
    const Case cases[] = {
        {"expect", "      uart, pin or lcd?\nexpect failed (stdin:4): syntax error\n"},
        {"expect serial \"x\"", "       uart, pin or lcd?\nexpect failed (stdin:4): syntax error\n"},
        {"expect uart", "           \"text\"?\nexpect failed (stdin:4): syntax error\n"},
        {"expect uart x", "            \"text\"?\nexpect failed (stdin:4): syntax error\n"},
        {"expect uart \"\"", "              text?\nexpect failed (stdin:4): syntax error\n"},
        {"expect uart \"abc", "                closing \" missing\nexpect failed (stdin:4): syntax error\n"},
        {"expect uart \"a\\qb\"", "              escape?\nexpect failed (stdin:4): syntax error\n"},
        {"expect uart \"\\x4\"", "             escape?\nexpect failed (stdin:4): syntax error\n"},
        {"expect uart \"x\" 5parsecs", "                limit?\nexpect failed (stdin:4): syntax error\n"},
        {"expect uart \"x\" ic=0", "                    limit?\nexpect failed (stdin:4): syntax error\n"},
        {"expect uart \"x\" 0ms", "                limit?\nexpect failed (stdin:4): syntax error\n"},
        {"expect uart \"x\" 5ms more", "                    syntax?\nexpect failed (stdin:4): syntax error\n"},
        {"expect pin rb9 1", "              syntax?\nexpect failed (stdin:4): syntax error\n"},
        {"expect pin rb1 2", "               0 or 1?\nexpect failed (stdin:4): syntax error\n"},
    };
    for (const Case& c : cases) {
        // A new session for each case keeps the line number at 4 and the failure count at exactly
        // 1.
        UartSession s;
        const uint64_t cycles = s.sim.run.totalCycles;
        EXPECT_EQ(s.run(c.line), c.printed) << c.line;
        EXPECT_EQ(s.sim.firmwareTests.failures, 1u) << c.line;
        // An unchanged cycle count shows the command was refused before the program ran at all.
        EXPECT_EQ(s.sim.run.totalCycles, cycles) << c.line;
    }
}

// Waiting for a device that is not there would pass nothing and prove nothing.
TEST(Expect, WithoutTheDeviceItFails) {
    Session s;
    EXPECT_EQ(s.run("expect uart \"x\""), "expect failed (stdin:1): no soft UART receives (set one up with softuart)\n");
    EXPECT_EQ(s.run("expect lcd \"x\""), "expect failed (stdin:2): no LCD is attached (set one up with lcd)\n");
    EXPECT_EQ(s.sim.firmwareTests.failures, 2u);
    // Both expectations failed at once instead of running up to a limit.
    EXPECT_EQ(s.sim.run.totalCycles, 0u);
}

TEST(ExpectPin, StopsWhenThePinHasTheLevel) {
    Session s;
    s.run("load " + example("blink.hex"));
    std::string out = s.run("expect pin rb0 1");
    EXPECT_EQ(out.rfind("Breakpoint: Expectation met\n", 0), 0u) << out;
    // Bit 0 of the port register is RB0, the pin waited for.
    EXPECT_EQ(s.sim.cpu.regs[reg::PORTB] & 1, 1);
    // The XORWF that set it was the last instruction.
    EXPECT_EQ(s.sim.traceHistory.entries[(s.sim.traceHistory.index - 1) & (TraceHistory::size - 1)], 5);
    // The short pin name is taken too. The pin already has the level, so nothing runs and nothing
    // is printed.
    EXPECT_EQ(s.run("expect pin b0 1"), "");
    // The pin does not change within this limit, so the expectation fails by running out of
    // cycles.
    out = s.run("expect pin rb0 0 ic=20");
    EXPECT_EQ(lastLine(out), "expect failed (stdin:4): RB0 is 1, expected 0") << out;
    // A breakpoint ends the run as it ends go: the expectation has failed.
    s.run("breakpoints 7");
    out = s.run("expect pin rb0 0");
    EXPECT_EQ(out.rfind("Breakpoint: Memory\n", 0), 0u) << out;
    // When something other than the limit ends the run, the message adds the reason in
    // parentheses.
    EXPECT_EQ(lastLine(out), "expect failed (stdin:6): RB0 is 1, expected 0 (stopped: Memory)") << out;
    // Only the limit and the breakpoint count; the two met expectations add nothing.
    EXPECT_EQ(s.sim.firmwareTests.failures, 2u);
}

TEST(ExpectLcd, LooksAtEveryRowOfTheDisplay) {
    Session s;
    s.run("load " + example("lcd_4bit.hex"));
    s.run("lcd 16x2 RS=A0 RW=A1 E=A2 D=B4,B5,B6,B7");
    s.run("frequency 4M");
    // This text is in the second row of the display.
    std::string out = s.run("expect lcd \"busy flag\"");
    EXPECT_EQ(out.rfind("Breakpoint: Expectation met\n", 0), 0u) << out;
    // Found in the first row without a further run. Unlike received UART text, what the display
    // shows is not used up by an expectation that was met.
    EXPECT_EQ(s.run("expect lcd \"Kestrel\""), "");
    out = s.run("expect lcd \"8-bit\" 2ms");
    // A failure lists each row in its own quotes.
    EXPECT_EQ(lastLine(out), "expect failed (stdin:6): lcd shows \"Kestrel LCD\" \"4-bit, busy flag\", expected \"8-bit\"")
        << out;
}

TEST(Exit, TakesADecimalStatusUpTo255) {
    struct Case { const char* line; const char* printed; bool asked; int status; };
    // 124 read as hex would be 292 and out of range, so its acceptance shows the status is
    // decimal. 256 is refused and does not wrap to 0.
    const Case cases[] = {
        {"exit", "", true, 0},
        {"exit 124", "", true, 124},
        {"exit 256", "     status from 0 to 255?\n", false, 0},
        {"exit x", "      number?\n", false, 0},
        {"exit 3 4", "       syntax?\n", false, 0},
    };
    for (const Case& c : cases) {
        Session s;
        EXPECT_EQ(s.run(c.line), c.printed) << c.line;
        EXPECT_EQ(s.sim.firmwareTests.exitAsked, c.asked) << c.line;
        // A refused exit neither asks to leave nor counts as a failed test, so the status stays 0.
        EXPECT_EQ(testExitStatus(s.sim), c.status) << c.line;
    }
}

// --- The executable.

struct Output {
    std::string out, err;
    // Stays -1 unless the program ended by exiting, so it can never equal a real exit status.
    int status = -1;
};

struct FirmwareTestRun : ::testing::Test {
    // Each test gets a directory of its own, in which the bare file names below are created.
    TempDir dir{true};

    // Kestrel in the test's directory with input on standard input.
    Output kestrel(const std::string& args, const std::string& input = "") {
        // The stream is a temporary, closed at the end of this statement, so the input is complete
        // before the shell opens it.
        std::ofstream("stdin.txt", std::ios::binary) << input;
        // The time limit keeps a hanging program from blocking the tests. Output and errors go to
        // separate files because some tests check on which of the two a message appears. The shell
        // splits args, so a path with spaces would need quotes.
        int status = std::system(("timeout 20 '" KESTREL_BINARY "' " + args + " < stdin.txt > out.txt 2> err.txt").c_str());
        Output r;
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = dir.read("out.txt");
        r.err = dir.read("err.txt");
        return r;
    }
    // The report as junit_summary.py gives it, and whether the schema takes it.
    std::string summary(const std::string& report) {
        // Error output goes into the same file, so a failure of the script shows up in the
        // comparison.
        std::system(("python3 '" KESTREL_SOURCE_DIR "/tests/junit_summary.py' " + report + " > summary.txt 2>&1").c_str());
        return dir.read("summary.txt");
    }
    // False also when xmllint cannot be started, so a caller has to check first that it is
    // installed.
    bool schemaValid(const std::string& report) {
        return std::system(("xmllint --noout --schema '" KESTREL_SOURCE_DIR "/tests/junit.xsd' " + report +
                            " > /dev/null 2>&1").c_str()) == 0;
    }
};

TEST_F(FirmwareTestRun, TheExitStatusSaysWhetherEveryTestPassed) {
    const std::string uart = "frequency 4M\nsoftuart b1 9600 8n1\n";
    const std::string loop = KESTREL_SOURCE_DIR "/tests/e2e/fixtures/endless_loop.hex";
    struct Case { std::string args, input; int status; };
    // A status given to exit wins over everything, even 0 after a failed assertion. Without one,
    // any failure gives 1, also when the run limit was reached; 124 remains for a run limit
    // without failures.
    const Case cases[] = {
        {"", "", 0},
        {"", "assert 1 1\n", 0},
        {"", "assert 1 2\n", 1},
        {"", "assert 1 2\nassert 1 1\n", 1},
        {example("uart_hello.hex"), uart + "expect uart \"Hello\"\n", 0},
        {example("uart_hello.hex"), uart + "expect uart \"Goodbye\" 30ms\n", 1},
        {"", "exit 3\nassert 1 2\n", 3},
        {"", "assert 1 2\nexit 0\n", 0},
        {"", "assert 1 2\nexit\n", 1},
        {"--max-run-seconds 1 " + loop, "g\n", 124},
        {"--max-run-seconds 1 " + loop, "assert 1 2\ng\n", 1},
        {"--max-run-seconds 1 " + loop, "g\nexit 0\n", 0},
    };
    for (const Case& c : cases) {
        Output r = kestrel(c.args, c.input);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << c.input << r.out;
    }
    // exit ends Kestrel at once.
    Output r = kestrel("", "exit 3\nassert 1 2\n");
    // Takes the output from the exit command to its end, so an echo of the following assert would
    // make the comparison fail.
    EXPECT_EQ(r.out.substr(r.out.find(">exit")), ">exit 3\n");
}

TEST_F(FirmwareTestRun, HelpVersionAndUnknownOptions) {
    // "--help" is the option even beside a script "-help".
    std::ofstream("-help") << "calc 1\n";
    Output help = kestrel("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: kestrel [options] [-script] [file]\n", 0), 0u) << help.out;
    // The newline and spaces before an option and the space after it make sure that it heads its
    // own line in the list, not just that it is mentioned or begins a longer name.
    for (const char* option : {"/none", "/vga", "-script", "--uart-out FILE", "--uart-in FILE", "--realtime",
                               "--chipmodel", "--vcd FILE", "--max-run-seconds N", "--no-translate",
                               "--junit FILE", "--help", "--version"})
        EXPECT_NE(help.out.find(std::string("\n  ") + option + " "), std::string::npos) << option;
    EXPECT_EQ(help.err, "");
    // The named program does not exist here; the version is printed without loading it.
    Output version = kestrel("--version prog.hex");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "kestrel " KESTREL_VERSION "\n");
    Output unknown = kestrel("--frobnicate");
    // Usage errors give 2, which keeps them apart from the 1 of failed tests.
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.out, "unknown option --frobnicate\n");
    // The error stream repeats the message with the program name and a hint, while standard output
    // has the bare message.
    EXPECT_EQ(unknown.err, "kestrel: unknown option --frobnicate\nTry kestrel --help for the options.\n");
    Output noFile = kestrel("--junit");
    EXPECT_EQ(noFile.status, 2);
    EXPECT_EQ(noFile.out, "--junit needs a file name\n");
    EXPECT_EQ(kestrel("--junit no/such/dir/r.xml").out, "cannot create JUnit report file no/such/dir/r.xml\n");
}

// One suite per script (the typed lines are "stdin"), one case per assertion and expectation, the
// failures with their messages; the counts agree and the schema CI systems read takes it.
TEST_F(FirmwareTestRun, TheJunitReportHoldsEveryResult) {
    std::ofstream("uart.kst") << "frequency 4M\nsoftuart b1 9600 8n1\nexpect uart \"Hello\"\n"
                                 "assert [c] 7 index <&>\nexpect uart \"Bye\" 30ms\n";
    Output r = kestrel("--junit report.xml " + example("uart_hello.hex"), "assert 1 1\ninput uart.kst\n");
    EXPECT_EQ(r.status, 1);
    // The setup commands are not counted as tests. The last failure begins with " from" because
    // the first expectation used up "Hello".
    EXPECT_EQ(summary("report.xml"),
              "testsuites tests=4 failures=2 errors=0 skipped=0\n"
              "testsuite stdin tests=1 failures=0 errors=0 skipped=0 cycles=0\n"
              "  pass stdin:1: assert 1 1\n"
              "testsuite uart.kst tests=3 failures=2 errors=0 skipped=0 cycles=35250\n"
              "  pass uart.kst:3: expect uart \"Hello\"\n"
              "  fail uart.kst:4: index <&> | assertion | [c] is 04, expected 07: index <&>\n"
              "  fail uart.kst:5: expect uart \"Bye\" 30ms | expectation | uart received \" from the PIC16F84A!\\r\\n\", "
              "expected \"Bye\"\n");
    // The skip leaves the test here, so the contents are checked above and only the schema checks
    // depend on the tool.
    if (std::system("command -v xmllint > /dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint is not installed";
    EXPECT_TRUE(schemaValid("report.xml"));
    // An empty report is valid too.
    kestrel("--junit empty.xml", "");
    EXPECT_EQ(summary("empty.xml"), "testsuites tests=0 failures=0 errors=0 skipped=0\n");
    EXPECT_TRUE(schemaValid("empty.xml"));
}

// Killed in the middle of an expectation, Kestrel leaves a whole report that counts it failed.
TEST_F(FirmwareTestRun, SigtermDuringARunLeavesACompleteReport) {
    const std::string loop = KESTREL_SOURCE_DIR "/tests/e2e/fixtures/endless_loop.hex";
    // The limit is far longer than the test lasts and the program loops forever, so the
    // expectation is still open when the signal arrives.
    std::ofstream("stdin.txt") << "assert 1 1\nexpect pin rb0 1 1000000s\n";
    // Started directly and not through the shell helper, so that the process ID is that of Kestrel
    // itself and the signal goes to it and not to a shell.
    pid_t pid = fork();
    if (pid == 0) {
        // The redirection is done before exec, which passes the open files on to the new program.
        std::freopen("stdin.txt", "r", stdin);
        std::freopen("out.txt", "w", stdout);
        execl(KESTREL_BINARY, KESTREL_BINARY, "--junit", "report.xml", loop.c_str(), static_cast<char*>(nullptr));
        // Reached only if exec fails. _exit leaves without running the exit handlers of the test
        // program copied by fork.
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // Wait until the expectation's run has begun: its case is in the report.
    for (int i = 0; i < 1000 && dir.read("report.xml").find("expect pin") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Sent after the case has appeared in the report, or after about 10 seconds of waiting at
    // most.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    // Kestrel must end by the signal itself and not by an ordinary exit after it. WTERMSIG below
    // has a meaning only if this holds, hence the ASSERT.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    // The open expectation is counted as failed, so a report cut short cannot pass for a success.
    // The cycles are still 0 because its run never finished.
    EXPECT_EQ(summary("report.xml"),
              "testsuites tests=2 failures=1 errors=0 skipped=0\n"
              "testsuite stdin tests=2 failures=1 errors=0 skipped=0 cycles=0\n"
              "  pass stdin:1: assert 1 1\n"
              "  fail stdin:2: expect pin rb0 1 1000000s | expectation | ended before the expectation was decided\n");
}

// The example's own test script, as CTest runs it, on the example with a bug put in: red.
TEST_F(FirmwareTestRun, TheExampleTestFailsOnABrokenProgram) {
    // The common start of both commands: the test script, the Kestrel binary, the examples
    // directory and the command script. The program and the report path are added for each run.
    const std::string run = "sh '" KESTREL_SOURCE_DIR "/tests/firmware_test.sh' '" KESTREL_BINARY "' '" KESTREL_SOURCE_DIR
                            "/examples' tests/uart_hello.kst ";
    const std::string report = (dir.path / "report.xml").string();
    // The intact program goes first to show that the script can pass, so the failure below comes
    // from the changed program.
    int good = std::system((run + "uart_hello.cod " + report + " > /dev/null").c_str());
    EXPECT_EQ(WEXITSTATUS(good), 0);
    int broken = std::system((run + "'" KESTREL_SOURCE_DIR "/tests/fixtures/firmware/uart_hello_broken.hex' " + report +
                              " > out.txt").c_str());
    EXPECT_EQ(WEXITSTATUS(broken), 1);
    // The broken program leaves out the "!", and the message shows both texts in full.
    EXPECT_NE(dir.read("out.txt").find("expect failed (tests/uart_hello.kst:4): uart received "
                                       "\"Hello from the PIC16F84A\\r\\n\", expected \"Hello from the PIC16F84A!\\r\\n\"\n"),
              std::string::npos)
        << dir.read("out.txt");
    // The first 49 characters are exactly the totals line with its newline; the lines for the
    // suite and its case are left out. Both runs use the same path, so this also shows that the
    // second report replaced the first.
    EXPECT_EQ(summary(report).substr(0, 49), "testsuites tests=1 failures=1 errors=0 skipped=0\n");
}

}  // namespace
}  // namespace kestrel::test
