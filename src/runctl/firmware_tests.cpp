// assert, expect and exit, and the JUnit report of their results.
#include "runctl/firmware_tests.h"

#include <cstdio>
#include <cstring>

#include "cpu/device_pins.h"
#include "files/file_writing.h"
#include "inspect/expression.h"
#include "periph/pin_names.h"
#include "runctl/run_commands.h"
#include "shell/command_line.h"
#include "shell/commands.h"
#include "shell/parsers.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

using Kind = FirmwareTests::Kind;

// The received text shown when an expectation fails.
constexpr size_t shownReceived = 60;

// A character that is no hex digit, the terminating zero included, gives false and leaves value
// alone. readQuotedText relies on this: when the line ends right after \x, its second test is not
// reached and nothing past the end is read.
bool hexDigit(char c, uint8_t& value) {
    if (c >= '0' && c <= '9') value = static_cast<uint8_t>(c - '0');
    else if (c >= 'a' && c <= 'f') value = static_cast<uint8_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') value = static_cast<uint8_t>(c - 'A' + 10);
    else return false;
    return true;
}

// Text as the failure lines and the report show it: printable ASCII as it is, the rest escaped.
std::string escaped(const std::string& text) {
    std::string out;
    // Taken as unsigned char so that a byte above 0x7F does not turn negative: 0xE9 prints as
    // \xE9, four characters, which piece holds with room to spare. The escapes made here are ones
    // readQuotedText accepts, so a shown text can be typed back into an expect.
    for (unsigned char c : text) {
        char piece[8];
        if (c == '\r') std::snprintf(piece, sizeof piece, "\\r");
        else if (c == '\n') std::snprintf(piece, sizeof piece, "\\n");
        else if (c == '\\' || c == '"') std::snprintf(piece, sizeof piece, "\\%c", c);
        else if (c < 0x20 || c > 0x7E) std::snprintf(piece, sizeof piece, "\\x%02X", c);
        else std::snprintf(piece, sizeof piece, "%c", c);
        out += piece;
    }
    return out;
}

// A quoted text at the scan position, with the escapes \r, \n, \xNN, \\ and \"; an error is
// printed under the character at fault.
bool readQuotedText(Simulator& sim, std::string& text) {
    CommandLine& line = sim.line;
    skipBlanks(line);
    if (line.current() != '"') {
        parseError(sim, "\"text\"?");
        return false;
    }
    ++line.pos;
    text.clear();
    for (;;) {
        // The character is looked at before the position moves, so a missing closing quote is
        // reported with the position still on the end of the line.
        char c = line.current();
        if (c == '\0') {
            parseError(sim, "closing \" missing");
            return false;
        }
        ++line.pos;
        if (c == '"') break;
        if (c != '\\') {
            text += c;
            continue;
        }
        // The position is now on the character after the backslash. Each accepted escape leaves it
        // on the escape's last character, and the increment at the end of the loop steps past
        // that. A backslash that ends the line gives a zero here and is refused as an escape.
        char e = line.current();
        uint8_t high = 0, low = 0;
        if (e == 'r') text += '\r';
        else if (e == 'n') text += '\n';
        else if (e == '\\' || e == '"') text += e;
        else if (e == 'x' && hexDigit(line.text[line.pos + 1], high) && hexDigit(line.text[line.pos + 2], low)) {
            // For \x4B, high is 4 and low is 11, so the byte is 4 << 4 | 11 = 0x4B. \x00 works
            // too, since the string goes by its length and not by a terminator.
            text += static_cast<char>(high << 4 | low);
            line.pos = static_cast<uint16_t>(line.pos + 2);
        } else {
            // Back onto the backslash, so that the error marks the start of the escape.
            --line.pos;
            parseError(sim, "escape?");
            return false;
        }
        ++line.pos;
    }
    // An empty text would be found in whatever was received or displayed, and the expectation
    // would hold at once without testing anything.
    if (text.empty()) {
        parseError(sim, "text?");
        return false;
    }
    return true;
}

// A simulated time: a decimal number (with "." or "," as the point) and s, ms or us, in
// nanoseconds. False when the token is no such time.
bool timeInNanoseconds(const char* token, uint64_t& ns) {
    // The number is kept as an integer fraction, (whole * scale + fraction) / scale, so no
    // floating-point rounding enters. "1.5ms" gives whole 1, fraction 5 and scale 10, and (1 * 10
    // + 5) * 1000000 / 10 = 1500000 ns.
    unsigned __int128 whole = 0, fraction = 0, scale = 1;
    size_t i = 0;
    bool digits = false;
    for (; token[i] >= '0' && token[i] <= '9'; ++i, digits = true)
        if (whole < 1000000000000ULL) whole = whole * 10 + static_cast<unsigned>(token[i] - '0');
    if (token[i] == '.' || token[i] == ',') {
        for (++i; token[i] >= '0' && token[i] <= '9'; ++i, digits = true)
            if (scale < 1000000000000000000ULL) {
                // Scale grows tenfold with each digit taken, so the leading zeros of a fraction
                // count: ".05" gives fraction 5 and scale 100. After 18 digits the rest is
                // skipped, being far below a nanosecond.
                fraction = fraction * 10 + static_cast<unsigned>(token[i] - '0');
                scale *= 10;
            }
    }
    // The unit is compared with all that is left of the token, so a missing unit or extra letters
    // leave perUnit at 0 and the token is refused. Digits on one side of the point are enough:
    // ".5s" and "5.s" both pass, "s" alone does not.
    const char* unit = token + i;
    uint64_t perUnit = 0;
    if (equalNoCase(unit, "s") == 0) perUnit = 1000000000;
    else if (equalNoCase(unit, "ms") == 0) perUnit = 1000000;
    else if (equalNoCase(unit, "us") == 0) perUnit = 1000;
    if (!digits || perUnit == 0) return false;
    unsigned __int128 value = (whole * scale + fraction) * perUnit / scale;
    // A result of up to 10^18 ns fits in 64 bits, so the narrowing below loses nothing. A part
    // smaller than a nanosecond has been cut off by the division.
    if (value > 1000000000000000000ULL) return false;
    ns = static_cast<uint64_t>(value);
    return true;
}

// The optional limit of an expectation, as instruction cycles: ic=N, or a simulated time at the
// present clock frequency. Without one: 1 s. Nothing may follow.
bool readLimit(Simulator& sim, uint64_t& cycles) {
    CommandLine& line = sim.line;
    skipBlanks(line);
    // An instruction cycle takes four clocks: at 4000000 Hz there are 1000000 cycles in a second,
    // which is also the limit used when none is given.
    const uint64_t cyclesPerSecond = sim.clockFrequency / 4;
    cycles = cyclesPerSecond;
    if (line.atEnd()) return true;
    const uint16_t start = line.pos;
    if (prefixEqualNoCase(line.text + line.pos, "ic=", 3) == 0) {
        line.pos = static_cast<uint16_t>(line.pos + 3);
        if (!parseCount64(sim, cycles)) return false;
        // cycles still held the one-second default when the count was read, so an empty token is
        // refused here instead of letting "ic=" with no number pass for a limit.
        if (line.tokenBuffer[0] == '\0' || cycles == 0) {
            parseError(sim, "limit?");
            return false;
        }
    } else {
        uint64_t ns = 0;
        nextToken(line, line.tokenBuffer);
        if (!timeInNanoseconds(line.tokenBuffer, ns)) {
            // nextToken has moved past the token; going back puts the error mark under the limit
            // itself.
            line.pos = start;
            parseError(sim, "limit?");
            return false;
        }
        // The product needs 128 bits: 10^18 ns times 1000000 cycles per second is far beyond 64.
        // At 4 MHz, 1.5 ms gives 1500000 * 1000000 / 10^9 = 1500 cycles.
        cycles = static_cast<uint64_t>(static_cast<unsigned __int128>(ns) * cyclesPerSecond / 1000000000);
        // A time shorter than one cycle rounds down to none, such as 0.5us at 4 MHz, and is
        // refused like ic=0.
        if (cycles == 0) {
            line.pos = start;
            parseError(sim, "limit?");
            return false;
        }
    }
    skipBlanks(line);
    if (!line.atEnd()) {
        parseError(sim, "syntax?");
        return false;
    }
    return true;
}

// The text of the rest of the line, without the blanks around it.
std::string restOfLine(const CommandLine& line) {
    const char* p = line.text + line.pos;
    while (*p == ' ' || *p == '\t') ++p;
    std::string text = p;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    return text;
}

// A result for the command line being run; its name is the file, the line and text, or the
// command line when there is no text.
TestResult& addResult(Simulator& sim, const char* command, const std::string& commandLine, const std::string& text) {
    // The new result starts as not passed, so a report written before it is decided lists it as a
    // failure. The reference returned holds only until the next result is added, because the
    // vector may then move its elements.
    TestResult result;
    result.command = command;
    result.file = sim.console.lineFile;
    result.line = sim.console.lineNumber;
    result.name = result.file + ":" + std::to_string(result.line) + ": " + (text.empty() ? commandLine : text);
    result.totalCycles = sim.run.totalCycles;
    sim.firmwareTests.results.push_back(std::move(result));
    return sim.firmwareTests.results.back();
}

// Clears the message because cmdExpect puts a provisional one there before its run. The cycle
// count is taken again, as the run has advanced it since addResult. The report is rewritten in
// full after each decision, so the file on disk keeps up with the results.
void passed(Simulator& sim, TestResult& result) {
    result.passed = true;
    result.message.clear();
    result.totalCycles = sim.run.totalCycles;
    writeJunitReport(sim);
}

// The failure line: "<command> failed (<file>:<line>): <detail>".
void failed(Simulator& sim, TestResult& result, const char* command, const std::string& detail) {
    result.passed = false;
    result.message = detail;
    result.totalCycles = sim.run.totalCycles;
    // This count makes testExitStatus give 1 when exit named no status of its own. The report does
    // not use it and counts its failures from the results.
    ++sim.firmwareTests.failures;
    sim.console.printf("%s failed (%s:%u): ", command, result.file.c_str(), result.line);
    sim.console.print(detail.c_str());
    sim.console.print("\n");
    writeJunitReport(sim);
}

// The bytes received since the last expect uart that are still kept, oldest first.
std::string receivedText(const FirmwareTests& tests, size_t atMost) {
    const uint64_t count = tests.receivedCount;
    size_t kept = count < FirmwareTests::receivedKept ? static_cast<size_t>(count) : FirmwareTests::receivedKept;
    if (kept > atMost) kept = atMost;
    std::string text;
    // receivedCount keeps growing and only the index wraps. With 1030 bytes received and 60
    // wanted, i runs from 970 to 1029, which reads slots 970 to 1023 and then 0 to 5.
    for (uint64_t i = count - kept; i < count; ++i)
        text += static_cast<char>(tests.received[i % FirmwareTests::receivedKept]);
    return text;
}

// A pin as the outside sees it: the latch of an output, the input bit of an input.
bool pinHigh(const Cpu& cpu, const PinRef& pin) { return pinSeenHigh(cpu, pin); }

// What each row of the display shows, as module character codes.
std::vector<std::string> lcdRows(const Lcd& lcd) {
    std::vector<std::string> rows;
    for (int row = 0; row < lcd.rows; ++row) {
        std::string text;
        for (int column = 0; column < lcd.columns; ++column) text += static_cast<char>(lcdCharacterAt(lcd, row, column));
        rows.push_back(text);
    }
    return rows;
}

// Whether a row shows text; looked at in every pin change while an expect lcd runs, so it builds
// nothing.
bool lcdShows(const Lcd& lcd, const std::string& text) {
    // A text longer than a row leaves the inner loop without a start position and does not match;
    // a text is not looked for across the end of a row.
    const int length = static_cast<int>(text.size());
    for (int row = 0; row < lcd.rows; ++row)
        for (int start = 0; start + length <= lcd.columns; ++start) {
            // The text is compared as uint8_t because a plain char may be signed, and a code such
            // as \xDF would then be negative and match no display code.
            int i = 0;
            while (i < length && lcdCharacterAt(lcd, row, start + i) == static_cast<uint8_t>(text[i])) ++i;
            if (i == length) return true;
        }
    return false;
}

// Whether the last bytes received are text (at most the bytes kept).
bool receivedEndsWith(const FirmwareTests& tests, const std::string& text) {
    const size_t n = text.size();
    // The first test keeps receivedCount - n from wrapping below zero, the second refuses a text
    // whose first bytes are already overwritten.
    if (n > tests.receivedCount || n > FirmwareTests::receivedKept) return false;
    // With 1026 bytes received and a text of four, the slots compared are 1022, 1023, 0 and 1.
    for (size_t i = 0; i < n; ++i)
        if (tests.received[(tests.receivedCount - n + i) % FirmwareTests::receivedKept] != static_cast<uint8_t>(text[i]))
            return false;
    return true;
}

// Judges the armed expectation by the present state. The uart case searches all bytes kept, so a
// text that arrived before the command was given counts as well. With nothing armed the answer is
// false, and expectationWatch then stops no run.
bool expectationHolds(Simulator& sim) {
    const FirmwareTests& tests = sim.firmwareTests;
    switch (tests.armed) {
    case Kind::Uart: return receivedText(tests, FirmwareTests::receivedKept).find(tests.text) != std::string::npos;
    case Kind::Pin: return pinHigh(sim.cpu, tests.pin) == tests.level;
    case Kind::Lcd: return lcdShows(sim.lcd, tests.text);
    case Kind::None: break;
    }
    return false;
}

// The one way an expectation ends a run, for received bytes and pin changes alike. cmdExpect
// recognises success by this stop reason alone, not by testing the condition again after the run.
void expectationMet(Simulator& sim) {
    sim.run.stopReason = StopReason::Expectation;
    sim.cpu.endQuietWindowAfterInstruction();
}

// Describes the state at the moment of the call, so it has to run while the expectation is still
// armed; once armed is None it returns an empty text. A pin gives, for example, "RB3 is 0,
// expected 1".
std::string expectFailure(Simulator& sim) {
    const FirmwareTests& tests = sim.firmwareTests;
    char text[64];
    switch (tests.armed) {
    case Kind::Uart:
        return "uart received \"" + escaped(receivedText(tests, shownReceived)) + "\", expected \"" +
               escaped(tests.text) + "\"";
    case Kind::Pin:
        std::snprintf(text, sizeof text, "R%c%u is %d, expected %d", tests.pin.port == 0 ? 'A' : 'B', tests.pin.bit,
                      pinHigh(sim.cpu, tests.pin) ? 1 : 0, tests.level ? 1 : 0);
        return text;
    case Kind::Lcd: {
        std::string shown = "lcd shows";
        // Each row is copied because its trailing blanks are cut for display. An empty row still
        // shows as "", so the position of the others can be told.
        for (std::string row : lcdRows(sim.lcd)) {
            while (!row.empty() && row.back() == ' ') row.pop_back();
            shown += " \"" + escaped(row) + "\"";
        }
        return shown + ", expected \"" + escaped(tests.text) + "\"";
    }
    case Kind::None: break;
    }
    return {};
}

// Reads what an expectation waits for into the record; false after printing what is wrong.
bool readExpectation(Simulator& sim, std::string& problem) {
    // Two kinds of trouble are kept apart. Malformed input gives false, with armed left as it was;
    // a well-formed expectation whose device is not set up gives true and fills problem, which
    // cmdExpect then reports in place of "syntax error".
    FirmwareTests& tests = sim.firmwareTests;
    CommandLine& line = sim.line;
    const uint16_t start = line.pos;
    nextToken(line, line.tokenBuffer);
    if (equalNoCase(line.tokenBuffer, "uart") == 0) {
        if (!readQuotedText(sim, tests.text)) return false;
        tests.armed = Kind::Uart;
        if (!sim.softUart.tx.configured) problem = "no soft UART receives (set one up with softuart)";
    } else if (equalNoCase(line.tokenBuffer, "lcd") == 0) {
        if (!readQuotedText(sim, tests.text)) return false;
        tests.armed = Kind::Lcd;
        if (!sim.lcd.configured()) problem = "no LCD is attached (set one up with lcd)";
    } else if (equalNoCase(line.tokenBuffer, "pin") == 0) {
        if (!readPinName(sim, false, tests.pin)) return false;
        const uint16_t at = line.pos;
        nextToken(line, line.tokenBuffer);
        if (std::strcmp(line.tokenBuffer, "0") != 0 && std::strcmp(line.tokenBuffer, "1") != 0) {
            line.pos = at;
            skipBlanks(line);
            parseError(sim, "0 or 1?");
            return false;
        }
        // The token was compared as a whole above, so "10" or "01" cannot get here and the first
        // character decides.
        tests.level = line.tokenBuffer[0] == '1';
        tests.armed = Kind::Pin;
    } else {
        line.pos = start;
        skipBlanks(line);
        parseError(sim, "uart, pin or lcd?");
        return false;
    }
    return true;
}

}  // namespace

// The byte is stored and counted before the match is tried, because receivedEndsWith counts back
// from receivedCount. Storing does not depend on an armed expectation; once 1024 bytes are kept,
// each new one replaces the oldest.
void noteReceivedByte(Simulator& sim, uint8_t byte) {
    FirmwareTests& tests = sim.firmwareTests;
    tests.received[tests.receivedCount % FirmwareTests::receivedKept] = byte;
    ++tests.receivedCount;
    // The bytes before this one held no match: only one that ends here can be new.
    if (tests.armed == Kind::Uart && receivedEndsWith(tests, tests.text)) expectationMet(sim);
}

// A stop reason already set is left in place, so a run that something else has ended is not turned
// into a success.
void expectationWatch(Simulator& sim) {
    if (sim.run.stopReason == StopReason::None && expectationHolds(sim)) expectationMet(sim);
}

// Has to be called whenever armed changes around a run: after arming, or the run would not notice
// the condition, and after disarming, or later runs would go on paying for the watching. The
// display is watched through the pins, as a pin expectation is.
void updateExpectationMasks(Simulator& sim) {
    const Kind armed = sim.firmwareTests.armed;
    sim.setPinWatcher(pinWatch::Expectation, armed == Kind::Pin || armed == Kind::Lcd);
    sim.deviceListeners.bytesAwaited = armed == Kind::Uart;
}

// assert EXPR VALUE [TEXT]
void cmdAssert(Simulator& sim, int) {
    CommandLine& line = sim.line;
    const std::string commandLine = line.text;
    // The expression has a buffer of its own because the value is scanned into line.tokenBuffer
    // next, and the failure text still quotes the expression.
    char expression[CommandLine::size] = {};
    uint32_t value = 0, wanted = 0;
    std::string problem;
    skipBlanks(line);
    uint16_t at = line.pos;
    if (!nextToken(line, expression) || !parseValue(sim, expression, value)) {
        line.pos = at;
        problem = "expression?";
    } else {
        skipBlanks(line);
        at = line.pos;
        if (!nextToken(line, line.tokenBuffer) || !parseValue(sim, line.tokenBuffer, wanted)) {
            line.pos = at;
            problem = "value?";
        }
    }
    if (!problem.empty()) parseError(sim, problem.c_str());
    // A malformed assertion is recorded and fails like a wrong value, so a typing error in a
    // script cannot pass unnoticed. It has no text, so its result is named after the whole command
    // line.
    const std::string text = problem.empty() ? restOfLine(line) : std::string();
    TestResult& result = addResult(sim, "assert", commandLine, text);
    if (!problem.empty()) {
        failed(sim, result, "assert", problem);
        return;
    }
    // Only the low 16 bits are compared: 0x10005 and 5 count as equal.
    const uint16_t got = static_cast<uint16_t>(value), expected = static_cast<uint16_t>(wanted);
    if (got == expected) {
        passed(sim, result);
        return;
    }
    char detail[CommandLine::size + 64];
    // At least two hex digits are shown: 5 appears as 05, 0x1A3 as 1A3.
    std::snprintf(detail, sizeof detail, "%s is %02X, expected %02X", expression, got, expected);
    failed(sim, result, "assert", text.empty() ? detail : std::string(detail) + ": " + text);
}

// expect uart "TEXT" [LIMIT] | expect pin PIN 0|1 [LIMIT] | expect lcd "TEXT" [LIMIT]
void cmdExpect(Simulator& sim, int) {
    FirmwareTests& tests = sim.firmwareTests;
    const std::string commandLine = sim.line.text;
    std::string problem;
    uint64_t cycles = 0;
    bool good = readExpectation(sim, problem);
    if (good) good = readLimit(sim, cycles);
    TestResult& added = addResult(sim, "expect", commandLine, "");
    // The result is fetched again by this index after the run, since a reference would be left
    // dangling if the vector grew meanwhile.
    const size_t index = tests.results.size() - 1;
    // Noted now because armed is back to None by the time the received bytes are dropped.
    const bool uart = tests.armed == Kind::Uart;
    if (!good || !problem.empty()) {
        // The watchers have not been switched on yet, so clearing armed is enough. The received
        // bytes stay for the next expect uart.
        tests.armed = Kind::None;
        failed(sim, added, "expect", good ? problem : "syntax error");
        return;
    }
    // A condition that already holds passes without running the program at all, and its time stays
    // 0.
    if (!expectationHolds(sim)) {
        // Should Kestrel be ended during the run, the report shows the expectation failed.
        added.message = "ended before the expectation was decided";
        writeJunitReport(sim);
        // Must come after readExpectation has armed the expectation and before the run starts.
        updateExpectationMasks(sim);
        const bool ran = runLikeGo(sim, cycles);
        // The reason is copied and then reset, so that Expectation does not stay behind as the
        // state of a finished run.
        const StopReason reason = sim.run.stopReason;
        sim.run.stopReason = StopReason::None;
        TestResult& result = tests.results[index];
        // Four clocks per cycle again: 1500 cycles at 4 MHz are 1500 * 4 / 4000000 = 0.0015 s. A
        // run that did not start counts as 0, whatever runCycles holds from before.
        result.seconds = ran ? static_cast<double>(sim.run.runCycles) * 4 / sim.clockFrequency : 0;
        if (reason == StopReason::Expectation) {
            passed(sim, result);
        } else {
            // The report does not hold the transcript: it says what else ended the run.
            std::string detail = expectFailure(sim);
            if (!ran) detail += " (the run could not start)";
            else if (reason != StopReason::InstructionCount) detail += std::string(" (stopped: ") + stopReasonText(reason) + ")";
            failed(sim, result, "expect", detail);
        }
    } else {
        passed(sim, added);
    }
    // Only now, as expectFailure above still reads armed. The masks follow from it, so they are
    // updated after it.
    tests.armed = Kind::None;
    updateExpectationMasks(sim);
    // Passed or failed, a decided expect uart uses up what was received, bytes after the match
    // included; the next one starts from nothing. Pin and lcd expectations leave the bytes alone.
    if (uart) tests.receivedCount = 0;
}

// exit [N]
void cmdExit(Simulator& sim, int) {
    FirmwareTests& tests = sim.firmwareTests;
    skipBlanks(sim.line);
    if (!sim.line.atEnd()) {
        const uint16_t at = sim.line.pos;
        uint16_t status = 0;
        // Each refusal in this block returns before exitAsked is set, so a mistyped exit does not
        // end the session.
        if (!parseDecimalWord(sim, status)) return;
        if (status > 255) {
            sim.line.pos = at;
            parseError(sim, "status from 0 to 255?");
            return;
        }
        skipBlanks(sim.line);
        if (!sim.line.atEnd()) {
            parseError(sim, "syntax?");
            return;
        }
        // Kept apart from the status so that "exit 0" differs from a plain exit: the first forces
        // 0, the second leaves the choice to testExitStatus.
        tests.exitGiven = true;
        tests.exitStatus = status;
    }
    tests.exitAsked = true;
}

// The order of the tests is the precedence: "exit 0" gives 0 even after a failed assertion, and a
// failure together with a run stopped by the time limit gives 1, not 124.
int testExitStatus(const Simulator& sim) {
    const FirmwareTests& tests = sim.firmwareTests;
    if (tests.exitGiven) return tests.exitStatus;
    if (tests.failures != 0) return 1;
    return tests.runTimeLimitHit ? 124 : 0;
}

namespace {

// Text for an XML attribute or element: the five special characters as entities, other control
// characters and bytes outside ASCII as "?" (the report is UTF-8, and a lone byte is none).
std::string xmlText(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        // Each character is replaced once, in a single pass, so the & of an entity just written is
        // not escaped again. A tab needs its entity because an XML parser turns a literal one
        // inside an attribute into a space.
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '\t': out += "&#9;"; break;
        default: out += (c < 0x20 || c > 0x7E) ? '?' : static_cast<char>(c); break;
        }
    }
    return out;
}

// Six decimals resolve a microsecond: 0.0015 becomes "0.001500".
std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

}  // namespace

// Builds the whole document anew from the results at each call. passed and failed ignore what it
// returns; a failed write is remembered in junitFailed.
bool writeJunitReport(Simulator& sim) {
    FirmwareTests& tests = sim.firmwareTests;
    if (tests.junitFile.empty()) return true;
    // The suites in the order their scripts first gave a result.
    std::vector<std::string> suites;
    for (const TestResult& r : tests.results) {
        bool known = false;
        for (const std::string& s : suites) known = known || s == r.file;
        if (!known) suites.push_back(r.file);
    }
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The suites are collected apart because the opening testsuites element, which comes first,
    // carries totals known only after the loop.
    std::string body;
    size_t allFailures = 0;
    double allSeconds = 0;
    for (const std::string& suite : suites) {
        size_t count = 0, failures = 0;
        double time = 0;
        uint64_t cycles = 0;
        std::string cases;
        for (const TestResult& r : tests.results) {
            if (r.file != suite) continue;
            ++count;
            time += r.seconds;
            // Overwritten, not added up: totalCycles is a running count, so the suite's last
            // result holds its final value. Results at 1000 and 5000 cycles give 5000, while their
            // seconds are summed.
            cycles = r.totalCycles;
            cases += "    <testcase name=\"" + xmlText(r.name) + "\" classname=\"" + xmlText(r.file) + "\" time=\"" +
                     seconds(r.seconds) + "\"";
            if (r.passed) {
                cases += "/>\n";
                continue;
            }
            // Counts what is not passed, so an expectation still running is included, with its
            // provisional message as the failure text.
            ++failures;
            cases += ">\n      <failure message=\"" + xmlText(r.message) + "\" type=\"" +
                     (std::strcmp(r.command, "expect") == 0 ? "expectation" : "assertion") + "\">" +
                     xmlText(r.message) + "</failure>\n    </testcase>\n";
        }
        allFailures += failures;
        allSeconds += time;
        body += "  <testsuite name=\"" + xmlText(suite) + "\" tests=\"" + std::to_string(count) + "\" failures=\"" +
                std::to_string(failures) + "\" errors=\"0\" skipped=\"0\" time=\"" + seconds(time) + "\">\n";
        body += "    <properties>\n      <property name=\"simulated_seconds\" value=\"" +
                seconds(static_cast<double>(cycles) * 4 / sim.clockFrequency) +
                "\"/>\n      <property name=\"cycles\" value=\"" + std::to_string(cycles) +
                "\"/>\n    </properties>\n";
        body += cases + "  </testsuite>\n";
    }
    xml += "<testsuites name=\"kestrel\" tests=\"" + std::to_string(tests.results.size()) + "\" failures=\"" +
           std::to_string(allFailures) + "\" errors=\"0\" skipped=\"0\" time=\"" + seconds(allSeconds) + "\">\n";
    xml += body + "</testsuites>\n";
    OutputFile out(sim, tests.junitFile.c_str());
    bool written = out.create();
    if (written) {
        out.write(xml.data(), xml.size());
        written = out.finish();
    }
    // Set but not cleared here, so one failed write stays on record even when a later one
    // succeeds.
    if (!written) tests.junitFailed = true;
    return written;
}

}  // namespace kestrel
