// The lcd command: the wiring of a display, and its glass and pins printed.
#include <cstdio>
#include <cstring>

#include "periph/lcd.h"
#include "periph/lcd_box.h"
#include "periph/pin_names.h"
#include "screen/user_screen.h"
#include "shell/command_line.h"
#include "shell/commands.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

struct LcdSize {
    uint8_t columns, rows;
};
// The only sizes readSize accepts. Among them only 20x4 has four rows, the case rowPlace handles
// by showing each DDRAM line in two rows of 20.
constexpr LcdSize lcdSizes[] = {{8, 1}, {8, 2}, {16, 1}, {16, 2}, {20, 2}, {20, 4}, {40, 2}};

// The printed display keeps to ASCII: CGRAM characters show as "#", other symbols as "?".
char textOf(uint8_t code) {
    if (code < 0x10) return '#';
    if (code < 0x20) return ' ';
    if (code <= 0x7D) return static_cast<char>(code);
    // The ROM has arrows at 0x7E and 0x7F, where ASCII has the tilde and DEL.
    if (code == 0x7E) return '>';
    if (code == 0x7F) return '<';
    return code == 0xA0 ? ' ' : '?';
}

// The order matters: the bus is released while the wiring still counts as configured, and eraseBox
// takes the box's extent from columns and rows, so both calls come before the size is zeroed.
void removeLcd(Simulator& sim) {
    Lcd& lcd = sim.lcd;
    lcdReleaseBus(sim);
    lcdEraseBox(sim);
    lcd.columns = lcd.rows = 0;
    setUserBoxRow(sim, UserScreen::rows);
}

void printPin(Simulator& sim, const char* label, const PinRef& pin) {
    sim.console.printf(" %s:%c%d", label, 'A' + pin.port, pin.bit);
}

// Prints the wiring, then the glass as lcdCharacterAt gives it, so display shift counts and a
// display switched off prints as blanks between the bars.
void printLcd(Simulator& sim) {
    const Lcd& lcd = sim.lcd;
    Console& con = sim.console;
    if (!lcd.configured()) {
        con.print("No LCD\n");
        return;
    }
    // The width printed is that of the wiring, not the interface mode the program last set with a
    // function set.
    con.printf("LCD %dx%d %d-bit", lcd.columns, lcd.rows, lcd.eightBitBus ? 8 : 4);
    printPin(sim, "RS", lcd.rs);
    if (lcd.hasRw) printPin(sim, "RW", lcd.rw);
    printPin(sim, "E", lcd.e);
    for (int i = 0; i < lcd.dataPinCount(); ++i)
        con.printf(i == 0 ? " D:%c%d" : " %c%d", 'A' + lcd.data[i].port, lcd.data[i].bit);
    con.print("\n");
    for (int r = 0; r < lcd.rows; ++r) {
        // The four extra characters are the two bars, the newline and the terminating zero.
        char text[Lcd::maxColumns + 4];
        int at = 0;
        text[at++] = '|';
        for (int c = 0; c < lcd.columns; ++c) text[at++] = textOf(lcdCharacterAt(lcd, r, c));
        text[at++] = '|';
        text[at++] = '\n';
        text[at] = '\0';
        con.print(text);
    }
    // lcdPowerOn resets only the count, so the firstIgnored fields mean something only while it is
    // not zero.
    if (lcd.ignoredWrites != 0)
        con.printf("warning: %u write%s while busy ignored (%sat cycle %llu, PC 0x%03X, %u us early)\n",
                   lcd.ignoredWrites, lcd.ignoredWrites == 1 ? "" : "s", lcd.ignoredWrites == 1 ? "" : "first ",
                   static_cast<unsigned long long>(lcd.firstIgnoredCycle), lcd.firstIgnoredPc, lcd.firstIgnoredEarly);
}

// Matches the next word against the table by printing each size as text, such as "16x2". On
// failure it reports the error and leaves columns and rows as they were.
bool readSize(Simulator& sim, uint8_t& columns, uint8_t& rows) {
    CommandLine& line = sim.line;
    char token[CommandLine::size];
    if (nextToken(line, token)) {
        for (const LcdSize& size : lcdSizes) {
            // Room for the longest text two uint8_t values can give, "255x255" and its zero.
            char name[8];
            std::snprintf(name, sizeof name, "%dx%d", size.columns, size.rows);
            if (equalNoCase(token, name) == 0) {
                columns = size.columns;
                rows = size.rows;
                return true;
            }
        }
    }
    parseError(sim, "syntax?");
    return false;
}

enum class Label { Rs, Rw, E, D, None };

Label labelOf(const char* token) {
    if (equalNoCase(token, "rs") == 0) return Label::Rs;
    if (equalNoCase(token, "rw") == 0) return Label::Rw;
    if (equalNoCase(token, "e") == 0) return Label::E;
    if (equalNoCase(token, "d") == 0) return Label::D;
    return Label::None;
}

bool skippedBeforePin(char c) { return c == ' ' || c == '\t' || c == ',' || c == '='; }

bool samePin(const PinRef& a, const PinRef& b) { return a.port == b.port && a.bit == b.bit; }

// COLSxROWS RS=pin [RW=pin] E=pin D=pin,pin,pin,pin[,pin,pin,pin,pin]; the display is removed.
void configure(Simulator& sim) {
    // Everything is parsed into locals and the Lcd is written only after the last check, so a
    // refused line leaves no half-wired display.
    CommandLine& line = sim.line;
    Lcd& lcd = sim.lcd;
    uint8_t columns = 0, rows = 0;
    if (!readSize(sim, columns, rows)) return;
    PinRef rs, rw, e;
    std::array<PinRef, 8> data{};
    bool haveRs = false, haveRw = false, haveE = false;
    int dataCount = 0;
    char token[CommandLine::size];
    for (;;) {
        const uint16_t labelPos = line.pos;
        if (!nextToken(line, token)) break;
        const Label label = labelOf(token);
        // Null for D as well as for an unknown word: a repeated D is recognised by dataCount
        // instead.
        bool* seen = label == Label::Rs ? &haveRs : label == Label::Rw ? &haveRw : label == Label::E ? &haveE : nullptr;
        if (label == Label::None || (seen && *seen) || (label == Label::D && dataCount != 0)) {
            // Back to the refused word itself, past the separators before it, so that the error
            // position is its first character.
            line.pos = labelPos;
            while (skippedBeforePin(line.current())) ++line.pos;
            parseError(sim, "syntax?");
            return;
        }
        if (seen) {
            PinRef& pin = label == Label::Rs ? rs : label == Label::Rw ? rw : e;
            if (!readPinName(sim, false, pin)) return;
            *seen = true;
            continue;
        }
        // The data pins run to the next label or the end of the line.
        for (;;) {
            // The word is read only to look ahead, and the position is put back: a label is then
            // read by the outer loop, a pin by readPinName. In "D=B4,B5,B6,B7 E=A0" the inner loop
            // stops in front of E.
            const uint16_t pinPos = line.pos;
            if (!nextToken(line, token)) break;
            line.pos = pinPos;
            if (labelOf(token) != Label::None) break;
            // Checked before the read, since data has room for eight pins.
            if (dataCount == 8) {
                while (skippedBeforePin(line.current())) ++line.pos;
                parseError(sim, "syntax?");
                return;
            }
            if (!readPinName(sim, false, data[dataCount])) return;
            ++dataCount;
        }
    }
    if (!haveRs || !haveE || (dataCount != 4 && dataCount != 8)) {
        parseError(sim, "syntax?");
        return;
    }
    // Every pin once.
    PinRef pins[11];
    // At most eleven: RS, E, RW and eight data pins. RW joins only if given, so an unset one
    // cannot clash with a real pin.
    int count = 0;
    pins[count++] = rs;
    pins[count++] = e;
    if (haveRw) pins[count++] = rw;
    for (int i = 0; i < dataCount; ++i) pins[count++] = data[i];
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            if (samePin(pins[i], pins[j])) {
                parseError(sim, "syntax?");
                return;
            }

    lcd.columns = columns;
    lcd.rows = rows;
    // With four pins, data[0] to data[3] are the module's D4 to D7, as dataLine maps them.
    lcd.eightBitBus = dataCount == 8;
    lcd.hasRw = haveRw;
    lcd.rs = rs;
    lcd.rw = rw;
    lcd.e = e;
    lcd.data = data;
    // Comes last because lcdPowerOn does nothing for an unconfigured display and takes the
    // starting level of E from the pin just assigned.
    lcdBoxPowerOn(sim);
}

}  // namespace


// lcd [COLSxROWS RS=pin [RW=pin] E=pin D=pins | OFF]
void cmdLcd(Simulator& sim, int) {
    CommandLine& line = sim.line;
    skipBlanks(line);
    if (line.atEnd()) {
        printLcd(sim);
        return;
    }
    removeLcd(sim);  // a failed attempt leaves no display
    if (!restIsWord(line, "off")) configure(sim);
    // Runs after success, failure and "off" alike: it watches the new E pin, or stops the watcher
    // when no display is left.
    updateLcdMasks(sim);
}

}  // namespace kestrel
