// The services Kestrel needs of its machine: a text screen of PC cells, keys, run-time events
// and the tick. Two back ends implement it: headless (tests, batch mode) and the terminal.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace kestrel {

// One text cell in PC text-mode layout: a code page 437 character and an attribute
// (low nibble foreground, high nibble background).
struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
    bool operator==(const Cell&) const = default;
};

// Text80x24 is the plain console of a display one row short of 80 x 25.
enum class ScreenMode : uint8_t { Text80x25, Text80x50, Text132x50, Text80x24 };

// Key codes between runs are PC BIOS style: an ordinary key is its character (0-255), an
// extended key is 0x100 + its scan code.
namespace key {
constexpr int Backspace = 8, Tab = 9, Enter = 13, Esc = 27;
constexpr int F1 = 0x13B, F2 = 0x13C, F3 = 0x13D, F4 = 0x13E, F5 = 0x13F;
constexpr int F6 = 0x140, F7 = 0x141, F8 = 0x142, F9 = 0x143, F10 = 0x144;
constexpr int Home = 0x147, Up = 0x148, PgUp = 0x149, Left = 0x14B, Right = 0x14D;
constexpr int End = 0x14F, Down = 0x150, PgDn = 0x151, Ins = 0x152, Del = 0x153;
constexpr int F11 = 0x185, F12 = 0x186, CtrlTab = 0x194;
constexpr int EndOfInput = -1;  // readKey: the input is gone for good (closed pipe, test out of keys)
}  // namespace key

// What Platform::readInputLine found.
enum class InputLine : uint8_t {
    Line,     // a whole line
    TooLong,  // a line longer than the buffer: its start is given, the rest was read and dropped
    NulByte,  // a NUL byte: the input is not command text, and no line is read after it
    End,      // the end of input
};

// Shift state bits as the PC BIOS keeps them.
namespace shift {
constexpr uint8_t Right = 0x01, Left = 0x02, Ctrl = 0x04, Alt = 0x08;
}

// An event delivered while the processor runs.
struct PlatformEvent {
    enum class Kind : uint8_t { Key, Tick };
    Kind kind = Kind::Tick;
    uint8_t scanCode = 0;    // raw scan code; bit 0x80 set on release
    uint8_t character = 0;   // translated character, 0 when there is none
    uint8_t shiftState = 0;  // shift:: bits at the time of the event
};

// Events from another thread (input reader, timer) to the run engine. The engine tests
// pending() once per instruction, a plain atomic load, and drains the queue only when it is set.
class EventQueue {
public:
    static constexpr int capacity = 256;

    // Any thread. Returns false (the event is dropped) when the queue is full.
    bool push(const PlatformEvent& event);
    // The engine's thread: moves up to max events into out, oldest first, and returns how many.
    int drain(PlatformEvent* out, int max);
    // Drops the events; a stop request stays.
    void clear();
    bool pending() const { return flag.load(std::memory_order_acquire); }
    // The engine's thread: the engine looks at the events after the instruction in progress, with
    // none waiting (the run history's snapshot is taken there).
    void wake() { flag.store(true, std::memory_order_release); }
    // The flag pending() reads, for the engine, which knows no platform.
    const std::atomic<bool>& pendingFlag() const { return flag; }

    // Any thread, a signal handler too (it touches lock-free atomics only): asks the run in
    // progress to stop, as right Shift + Esc does. It stays until taken, so a request that comes
    // after a run's last instruction still ends the command that made the run.
    void requestStop() {
        stop.store(true, std::memory_order_release);
        flag.store(true, std::memory_order_release);
    }
    // Takes the stop request; true when there was one.
    bool takeStop() { return stop.exchange(false, std::memory_order_acq_rel); }
    void clearStop() { stop.store(false, std::memory_order_release); }

private:
    static_assert(std::atomic<bool>::is_always_lock_free);
    std::atomic<bool> flag{false};
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::array<PlatformEvent, capacity> ring{};
    int head = 0;
    int count = 0;
};

class Platform {
public:
    static constexpr int maxRows = 50;
    static constexpr int maxColumns = 132;

    virtual ~Platform() = default;

    // --- Text screen. Cells are stored row by row with the stride of the current mode (80 or 132),
    // as PC video memory is; writes never scroll or move the cursor.
    int rows() const { return screenRows; }
    int stride() const { return screenStride; }
    Cell cellAt(int row, int column) const { return cells[index(row, column)]; }
    void putCell(int row, int column, uint8_t ch, uint8_t attr) { cells[index(row, column)] = Cell{ch, attr}; }
    // Fills the rectangle with one cell value.
    void fillCells(int row, int column, int height, int width, Cell value);
    // Moves a rectangle of cells by dy rows (negative: up); the uncovered cells keep their values.
    void moveCells(int row, int column, int height, int width, int dy);
    int cursorRow() const { return cursorR; }
    int cursorColumn() const { return cursorC; }
    void setCursor(int row, int column) { cursorR = row; cursorC = column; }

    // Whether the display can show a mode; 80 x 24 always can, 80 x 25 unless it is shorter.
    virtual bool offersMode(ScreenMode mode) const {
        return mode == ScreenMode::Text80x25 || mode == ScreenMode::Text80x24;
    }
    // Switches the mode and clears the screen.
    virtual void setMode(ScreenMode mode);
    ScreenMode mode() const { return screenMode; }
    // Draws what changed since the last call (a terminal back end); others need not.
    virtual void present() {}
    // Draws every cell again, whatever the display is believed to show.
    virtual void repaint() { present(); }

    // --- Keys between runs.
    // Returns the waiting key without removing it, or -1 when none waits. Never blocks.
    virtual int pollKey() = 0;
    // Removes and returns the next key, waiting for one; key::EndOfInput when no key can ever come.
    // Back ends without a keyboard (batch mode) answer a wait at once with Enter.
    virtual int readKey() = 0;

    // --- Whole-line input. A back end that reads whole lines (batch mode, or a console without a
    // key-level terminal) answers true from linesMode(); the console then reads command lines with
    // readInputLine instead of running its own line editor.
    virtual bool linesMode() const = 0;
    // Fills buf (cap bytes, NUL-terminated) with the next line without its line end. A line longer
    // than cap - 1 characters gives its first cap - 1 and TooLong; the rest of it is skipped up to
    // the next line end. A NUL byte gives NulByte with the line's characters before it, and End
    // ever after.
    virtual InputLine readInputLine(char* buf, size_t cap) = 0;
    // True when whoever typed the line already sees it (a cooked terminal echoes it).
    virtual bool inputEchoed() const { return false; }
    // Console text as it is printed, for back ends that mirror it to a stream (batch standard output).
    virtual void mirrorText(const char* text, size_t length) { (void)text; (void)length; }
    // The program's own output (the soft UART's received text) on its way to the mirror: the same
    // stream unless the back end keeps the two apart.
    virtual void mirrorProgramText(const char* text, size_t length) { mirrorText(text, length); }
    // The file descriptor mirrored text goes to (standard output), or -1 where it goes to none: a
    // writer that gathers text for mirrorText writes it there when a signal ends the process.
    virtual int mirrorFd() const { return -1; }

    // --- Run-time events: key presses and releases and the 18.2 Hz tick.
    EventQueue events;
    // A run command (go, execute, trace, checkpoint, ...) holds these from its first moment to its
    // end, the printing between its runs included: a stop asked for meanwhile (Ctrl-C, SIGINT in
    // batch mode) goes to events.requestStop instead of being typed or ending Kestrel.
    // beginRunCommand answers false, with the reason in text, when the run-time tick cannot be had.
    virtual bool beginRunCommand(char* text, size_t cap) {
        (void)text;
        (void)cap;
        events.clearStop();
        return true;
    }
    virtual void endRunCommand() {}
    // Called when a run starts and ends; a back end may start and stop its event sources.
    virtual void beginRun() {}
    virtual void endRun() {}

    // --- Ticks: 32-bit count of ticks since midnight at 18.2 per second.
    virtual uint32_t tickCount() = 0;
    // --- Host time: microseconds of a monotonic clock, for timing runs, and a sleep of the calling
    // thread.
    virtual uint64_t hostMicroseconds();
    virtual void sleepMicroseconds(uint64_t micros);

protected:
    int index(int row, int column) const { return row * screenStride + column; }

    std::array<Cell, maxRows * maxColumns> cells{};
    int screenRows = 25;
    int screenStride = 80;
    int cursorR = 0;
    int cursorC = 0;
    ScreenMode screenMode = ScreenMode::Text80x25;
};

// Ticks in one day of the host tick source, which restarts at midnight.
constexpr uint32_t ticksPerDay = 1573040;
// One tick, 65536 / 1193182 seconds, in microseconds.
constexpr uint64_t tickMicroseconds = 54925;
// Ticks since midnight for a local time of day in milliseconds, at 1193180 / 65536 per second.
uint32_t ticksSinceMidnight(uint64_t millisecondsOfDay);
// Ticks since midnight now, from the local clock.
uint32_t hostTicksNow();

}  // namespace kestrel
