// The LCD's box at the bottom of the user screen: the frame, and the inside brought up to date
// with what the module shows.
#include "periph/lcd_box.h"

#include "periph/lcd.h"
#include "screen/user_screen.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

constexpr uint8_t boxAttr = 0x07, cursorAttr = 0x70;

// The user screen character for a module character: CGRAM codes show as a shaded placeholder,
// the ROM's symbols as the nearest code page 437 glyph or a small square.
uint8_t glyphOf(uint8_t code) {
    if (code < 0x10) return 0xB1;
    if (code < 0x20) return ' ';
    if (code <= 0x7D) return code;
    switch (code) {
    case 0x7E: return 0x1A;  // right arrow
    case 0x7F: return 0x1B;  // left arrow
    case 0xA0: return ' ';
    case 0xDF: return 0xF8;  // degree
    case 0xE0: return 0xE0;  // alpha
    case 0xE2: return 0xE1;  // beta
    case 0xE4: return 0xE6;  // micro
    case 0xE8: return 0xFB;  // square root
    case 0xF4: return 0xEA;  // omega
    case 0xF7: return 0xE3;  // pi
    case 0xFD: return 0xF6;  // divide
    case 0xFF: return 0xDB;  // full block
    default: return 0xFE;
    }
}

Cell shownCell(const Lcd& lcd, int row, int column) {
    return Cell{glyphOf(lcdCharacterAt(lcd, row, column)), lcdCursorShownAt(lcd, row, column) ? cursorAttr : boxAttr};
}

// The box sits on the last rows of the user screen above the oscilloscope's trace rows.
int boxTopRow(const Simulator& sim) {
    const int bottom = userRowsShown(sim) - 1 - (sim.scope.on ? sim.scope.channels : 0);
    return bottom - sim.lcd.rows - 1;
}

void eraseBox(Simulator& sim) {
    Lcd& lcd = sim.lcd;
    if (lcd.boxTop == Lcd::noBox) return;
    for (int r = 0; r < lcd.rows + 2; ++r)
        for (int c = 0; c < lcd.columns + 2; ++c) putUserCell(sim, lcd.boxTop + r, c, Cell{' ', boxAttr});
    lcd.boxTop = Lcd::noBox;
}

// Draws the cells of the inside that differ from what the box shows.
void refreshBox(Simulator& sim) {
    Lcd& lcd = sim.lcd;
    lcd.boxStale = false;
    for (int r = 0; r < lcd.rows; ++r)
        for (int c = 0; c < lcd.columns; ++c) {
            Cell cell = shownCell(lcd, r, c);
            Cell& shown = lcd.shown[r * Lcd::maxColumns + c];
            if (cell.ch == shown.ch && cell.attr == shown.attr) continue;
            shown = cell;
            putUserCell(sim, lcd.boxTop + 1 + r, 1 + c, cell);
        }
}

}  // namespace

void lcdDrawBox(Simulator& sim) {
    Lcd& lcd = sim.lcd;
    const int top = boxTopRow(sim);
    if (top != lcd.boxTop) eraseBox(sim);
    lcd.boxTop = static_cast<uint8_t>(top);
    setUserBoxRow(sim, top);
    const int width = lcd.columns, height = lcd.rows;
    putUserCell(sim, top, 0, Cell{0xDA, boxAttr});
    putUserCell(sim, top, width + 1, Cell{0xBF, boxAttr});
    putUserCell(sim, top + height + 1, 0, Cell{0xC0, boxAttr});
    putUserCell(sim, top + height + 1, width + 1, Cell{0xD9, boxAttr});
    for (int c = 1; c <= width; ++c) {
        putUserCell(sim, top, c, Cell{0xC4, boxAttr});
        putUserCell(sim, top + height + 1, c, Cell{0xC4, boxAttr});
    }
    for (int r = 1; r <= height; ++r) {
        putUserCell(sim, top + r, 0, Cell{0xB3, boxAttr});
        putUserCell(sim, top + r, width + 1, Cell{0xB3, boxAttr});
    }
    lcd.shown.fill(Cell{0, 0});  // every inside cell is drawn anew
    refreshBox(sim);
}

void lcdEraseBox(Simulator& sim) { eraseBox(sim); }

void lcdShowChanges(Simulator& sim) {
    if (sim.lcd.boxStale) refreshBox(sim);
}

void lcdBoxPinChange(Simulator& sim, PinChangeCause cause) {
    lcdWatch(sim, cause);
    // A transfer the module ignored, or the first nibble of a byte, shows nothing new; during a
    // run the changes wait for the next tick or the run's end.
    if (!sim.lcd.inRun) lcdShowChanges(sim);
}

void lcdBoxPowerOn(Simulator& sim) {
    lcdPowerOn(sim);
    if (sim.lcd.configured()) lcdDrawBox(sim);
}

void lcdBoxRunEnds(Simulator& sim) {
    lcdShowChanges(sim);
    lcdRunEnds(sim);
}

void lcdBoxRunStarts(Simulator& sim) {
    lcdRunStarts(sim);
    if (sim.lcd.configured()) lcdDrawBox(sim);
}

}  // namespace kestrel
