#include "periph/vcd.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "cpu/device_pins.h"
#include "files/file_writing.h"
#include "platform/regular_files.h"
#include "shell/command_line.h"
#include "shell/commands.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

// The signals: the pins, identified by "A" to "N", then their directions, "a" to "m". Port A bit 7
// is MCLR, always an input, so it has no direction of its own.
struct Signal {
    uint8_t port;
    uint8_t bit;
    bool direction;
    const char* name;
};
constexpr Signal signals[] = {
    {0, 0, false, "RA0"},   {0, 1, false, "RA1"},   {0, 2, false, "RA2"},   {0, 3, false, "RA3"},
    {0, 4, false, "RA4"},   {0, 7, false, "MCLR"},  {1, 0, false, "RB0"},   {1, 1, false, "RB1"},
    {1, 2, false, "RB2"},   {1, 3, false, "RB3"},   {1, 4, false, "RB4"},   {1, 5, false, "RB5"},
    {1, 6, false, "RB6"},   {1, 7, false, "RB7"},   {0, 0, true, "TRISA0"}, {0, 1, true, "TRISA1"},
    {0, 2, true, "TRISA2"}, {0, 3, true, "TRISA3"}, {0, 4, true, "TRISA4"}, {1, 0, true, "TRISB0"},
    {1, 1, true, "TRISB1"}, {1, 2, true, "TRISB2"}, {1, 3, true, "TRISB3"}, {1, 4, true, "TRISB4"},
    {1, 5, true, "TRISB5"}, {1, 6, true, "TRISB6"}, {1, 7, true, "TRISB7"},
};
constexpr int signalCount = sizeof signals / sizeof signals[0];

constexpr int pinSignals = 14;
char identifier(int signal) {
    return static_cast<char>(signal < pinSignals ? 'A' + signal : 'a' + (signal - pinSignals));
}

// A record: a time stamp and a value per signal at most.
struct Record {
    static constexpr size_t capacity = 40 + 3 * signalCount;  // with the scratch of a stamp
    char* text;
    size_t length = 0;
    void put(char c) { text[length++] = c; }
    void put(const char* s) {
        while (*s) text[length++] = *s++;
    }
    // A stamp is written for nearly every change, so its digits are found eight at a time rather
    // than two by two, and the digits above the last eight, which change once in 0.1 s of
    // simulated time, are kept from the stamp before. Past 10^16 ns (115 days) the library does it.
    void stamp(uint64_t t, StampDigits& high) {
        put('#');
        if constexpr (std::endian::native == std::endian::little) {
            if (t < 10000000000000000) {
                if (t - high.base >= 100000000) {
                    uint32_t above = static_cast<uint32_t>(t / 100000000);
                    high.base = uint64_t{above} * 100000000;
                    high.length = 0;
                    if (above != 0) {
                        uint64_t digits = eightDigits(above);
                        int zeros = std::countr_zero(digits) / 8;
                        high.text = (digits + 0x3030303030303030) >> (8 * zeros);
                        high.length = static_cast<uint8_t>(8 - zeros);
                    }
                }
                uint32_t low = static_cast<uint32_t>(t - high.base);
                if (high.length == 0) {
                    leadingDigits(low);
                } else {
                    std::memcpy(text + length, &high.text, 8);
                    length += high.length;
                    uint64_t digits = eightDigits(low) + 0x3030303030303030;
                    std::memcpy(text + length, &digits, 8);
                    length += 8;
                }
                put('\n');
                return;
            }
        }
        length = static_cast<size_t>(std::to_chars(text + length, text + capacity, t).ptr - text);
        put('\n');
    }
    // n < 10^8 without its leading zeros (one digit for 0). Eight bytes are stored; those past
    // the digits are scratch that the next put overwrites.
    void leadingDigits(uint32_t n) {
        uint64_t digits = eightDigits(n);
        int zeros = digits == 0 ? 7 : std::countr_zero(digits) / 8;
        digits = (digits + 0x3030303030303030) >> (8 * zeros);
        std::memcpy(text + length, &digits, 8);
        length += static_cast<size_t>(8 - zeros);
    }
    // The eight decimal digits of n < 10^8 as the bytes of a little-endian word, the most
    // significant first: n split into halves of four digits in 32-bit lanes, those into pairs in
    // 16-bit lanes, those into digits in bytes, each step a multiplication by a reciprocal.
    static uint64_t eightDigits(uint32_t n) {
        uint64_t quads = (n / 10000) | (static_cast<uint64_t>(n % 10000) << 32);
        uint64_t hundreds = ((quads * 10486) >> 20) & 0x0000007F0000007F;
        uint64_t pairs = hundreds | ((quads - 100 * hundreds) << 16);
        uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000F;
        return tens | ((pairs - 10 * tens) << 8);
    }
    void value(int signal, bool high) {
        put(high ? '1' : '0');
        put(identifier(signal));
        put('\n');
    }
    // The signals of the changed bits of a port byte, lowest bit first.
    void changes(uint32_t changed, uint32_t now, const int8_t* signalOfBit) {
        for (; changed != 0; changed &= changed - 1) {
            int bit = std::countr_zero(changed);
            value(signalOfBit[bit], (now >> bit) & 1);
        }
    }
};

// The signal of each bit of the port bytes pinState gives.
constexpr int8_t portAPins[8] = {0, 1, 2, 3, 4, -1, -1, 5};
constexpr int8_t portBPins[8] = {6, 7, 8, 9, 10, 11, 12, 13};
constexpr int8_t portADirections[8] = {14, 15, 16, 17, 18, -1, -1, -1};
constexpr int8_t portBDirections[8] = {19, 20, 21, 22, 23, 24, 25, 26};

// The pins as the chip sees them: an output its latch, an input its input bit; MCLR its input bit.
void pinState(const Cpu& cpu, std::array<uint8_t, 2>& seen, std::array<uint8_t, 2>& directions) {
    seen[0] = static_cast<uint8_t>((portSeenOutside(cpu, 0) & 0x1F) | (portInputBits(cpu, 0) & 0x80));
    seen[1] = portSeenOutside(cpu, 1);
    directions[0] = portInputPins(cpu, 0) & 0x1F;
    directions[1] = portInputPins(cpu, 1);
}

bool signalHigh(const Signal& s, const std::array<uint8_t, 2>& seen, const std::array<uint8_t, 2>& directions) {
    return (((s.direction ? directions : seen)[s.port] >> s.bit) & 1) != 0;
}

uint64_t cyclesNow(const Simulator& sim) { return sim.run.totalCycles + (sim.vcd.inRun ? sim.run.runCycles : 0); }

// Nanoseconds of simulated time at a cycle count; never before the last stamp.
uint64_t timeAt(Simulator& sim, uint64_t cycles) {
    VcdRecorder& v = sim.vcd;
    if (cycles < v.cycleBase) {  // the counters went back unannounced: go on from the last stamp
        v.cycleBase = cycles;
        v.timeBase = v.lastTime;
    }
    if (v.cycleHz != sim.clockFrequency) {
        v.cycleHz = sim.clockFrequency;
        // 20 MHz, 4 MHz, ...: a whole number of ns a cycle, and a multiplication finds the time.
        v.nsPerCycle = 4000000000u % v.cycleHz == 0 ? 4000000000u / v.cycleHz : 0;
    }
    uint64_t span;
    if (v.nsPerCycle != 0)
        span = (cycles - v.cycleBase) * v.nsPerCycle;
    else
        span = static_cast<uint64_t>(static_cast<unsigned __int128>(cycles - v.cycleBase) * 4000000000u /
                                     sim.clockFrequency);
    uint64_t t = v.timeBase + span;
    return t < v.lastTime ? v.lastTime : t;
}

uint64_t timeNow(Simulator& sim) { return timeAt(sim, cyclesNow(sim)); }

bool recording(const Simulator& sim) { return sim.vcd.file.fd >= 0; }

void flushBuffer(VcdRecorder& v) {
    if (!v.writeFailed && !v.file.flush()) v.writeFailed = true;
}

// Appends a whole record; after a failed write nothing more is recorded.
void append(VcdRecorder& v, const char* text, size_t length) {
    if (v.writeFailed) return;
    uint32_t used = v.file.committed.load(std::memory_order_relaxed);
    if (used + length > VcdRecorder::bufferSize) {
        flushBuffer(v);
        if (v.writeFailed) return;
        used = 0;
    }
    std::memcpy(v.buffer.data() + used, text, length);
    v.file.committed.store(static_cast<uint32_t>(used + length), std::memory_order_release);
}

void appendText(VcdRecorder& v, const char* text) { append(v, text, std::strlen(text)); }

// Room for a record at the end of the buffer, to be committed once it is whole; nullptr after a
// failed write.
char* reserve(VcdRecorder& v) {
    if (v.writeFailed) return nullptr;
    uint32_t used = v.file.committed.load(std::memory_order_relaxed);
    if (used + Record::capacity > VcdRecorder::bufferSize) {
        flushBuffer(v);
        if (v.writeFailed) return nullptr;
        used = 0;
    }
    return v.buffer.data() + used;
}

void commit(VcdRecorder& v, size_t length) {
    uint32_t used = v.file.committed.load(std::memory_order_relaxed);
    v.file.committed.store(static_cast<uint32_t>(used + length), std::memory_order_release);
}

void writeHeader(Simulator& sim) {
    VcdRecorder& v = sim.vcd;
    char date[64] = "";
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local)) std::strftime(date, sizeof date, "%a %b %e %H:%M:%S %Y", &local);
    char line[160];
    std::snprintf(line, sizeof line, "$date\n  %s\n$end\n", date);
    appendText(v, line);
    appendText(v, "$version\n  Kestrel " KESTREL_VERSION "\n$end\n");
    appendText(v, "$comment\n  PIC16F84A pins as the chip sees them (an output its latch, an input its input bit);\n"
                  "  TRISxn is the direction, 1 for an input\n$end\n");
    appendText(v, "$timescale 1 ns $end\n$scope module pic16f84a $end\n");
    for (int i = 0; i < signalCount; ++i) {
        std::snprintf(line, sizeof line, "$var wire 1 %c %s $end\n", identifier(i), signals[i].name);
        appendText(v, line);
    }
    appendText(v, "$upscope $end\n$enddefinitions $end\n");

    pinState(sim.cpu, v.seen, v.directions);
    char text[Record::capacity + 32];
    Record r{text};
    r.stamp(v.lastTime, v.stampHigh);
    r.put("$dumpvars\n");
    for (int i = 0; i < signalCount; ++i) r.value(i, signalHigh(signals[i], v.seen, v.directions));
    r.put("$end\n");
    append(v, r.text, r.length);
}

// The rest of the line without its trailing blanks.
const char* restOfLine(CommandLine& line) {
    size_t end = std::strlen(line.text);
    while (end > line.pos && (line.text[end - 1] == ' ' || line.text[end - 1] == '\t')) --end;
    line.text[end] = '\0';
    return line.text + line.pos;
}

void printState(Simulator& sim) {
    if (recording(sim)) sim.console.printf("VCD recording to %s\n", sim.vcd.name.c_str());
    else sim.console.print("VCD recording OFF\n");
}

}  // namespace

bool isVcdRecording(const char* name) {
    static constexpr const char* keywords[] = {"$comment", "$date",    "$dumpall", "$dumpoff", "$dumpon",
                                               "$dumpvars", "$end",    "$enddefinitions", "$scope",
                                               "$timescale", "$upscope", "$var", "$version"};
    std::FILE* f = openRegularFile(name);
    if (!f) return false;
    char start[64] = {};
    size_t n = std::fread(start, 1, sizeof start - 1, f);
    std::fclose(f);
    start[n] = '\0';
    const char* word = start;
    while (*word == ' ' || *word == '\t' || *word == '\r' || *word == '\n') ++word;
    size_t length = std::strcspn(word, " \t\r\n");
    for (const char* keyword : keywords)
        if (std::strlen(keyword) == length && std::strncmp(word, keyword, length) == 0) return true;
    return false;
}

bool vcdStart(Simulator& sim, const char* name) {
    vcdStop(sim);
    VcdRecorder& v = sim.vcd;
    std::string target = linkTarget(name);
    int fd = -1;
    if (!target.empty() && fileKind(target) != FileKind::Other)
        fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        sim.console.printf("unable to create %s\n", name);
        return false;
    }
    v.name = name;
    v.writeFailed = false;
    v.file.fd = fd;
    v.file.data = v.buffer.data();
    v.file.committed.store(0);
    v.file.offset.store(0);
    // The recording's time is the simulated time since the last reset, and goes on from there.
    v.cycleBase = cyclesNow(sim);
    v.timeBase = static_cast<uint64_t>(static_cast<unsigned __int128>(v.cycleBase) * 4000000000u / sim.clockFrequency);
    v.lastTime = v.timeBase;
    writeHeader(sim);
    flushBuffer(v);
    registerSignalFlush(&v.file);
    sim.logPins(pinWatch::Vcd);  // it only records: during runs from the pin log
    sim.watchPins(pinWatch::Vcd, {0xFF, 0xFF});  // every pin, but only when one changes
    sim.setPinWatcher(pinWatch::Vcd, true);
    return true;
}

void vcdStop(Simulator& sim) {
    VcdRecorder& v = sim.vcd;
    if (!recording(sim)) return;
    sim.setPinWatcher(pinWatch::Vcd, false);
    uint64_t end = timeNow(sim);
    if (end > v.lastTime) {
        char text[Record::capacity];
        Record r{text};
        r.stamp(end, v.stampHigh);
        append(v, r.text, r.length);
    }
    flushBuffer(v);
    unregisterSignalFlush(&v.file);
    ::close(v.file.fd);
    v.file.fd = -1;
    v.file.committed.store(0);
    v.name.clear();
}

namespace {

// A record of what changed from what was recorded last, stamped with the time at cycles.
void record(Simulator& sim, const std::array<uint8_t, 2>& seen, const std::array<uint8_t, 2>& directions,
            uint64_t cycles) {
    VcdRecorder& v = sim.vcd;
    uint8_t changedA = seen[0] ^ v.seen[0], changedB = seen[1] ^ v.seen[1];
    uint8_t turnedA = directions[0] ^ v.directions[0], turnedB = directions[1] ^ v.directions[1];
    if ((changedA | changedB | turnedA | turnedB) == 0) return;
    char* at = reserve(v);
    if (!at) return;
    Record r{at};
    uint64_t t = timeAt(sim, cycles);
    if (t != v.lastTime) {
        r.stamp(t, v.stampHigh);
        v.lastTime = t;
    }
    // In the order of the signals: port A's pins, port B's, then the directions.
    r.changes(changedA, seen[0], portAPins);
    r.changes(changedB, seen[1], portBPins);
    r.changes(turnedA, directions[0], portADirections);
    r.changes(turnedB, directions[1], portBDirections);
    v.seen = seen;
    v.directions = directions;
    commit(v, r.length);
}

}  // namespace

void vcdWatch(Simulator& sim) {
    VcdRecorder& v = sim.vcd;
    if (sim.deviceListeners.muted) return;
    std::array<uint8_t, 2> seen, directions;
    pinState(sim.cpu, seen, directions);
    record(sim, seen, directions, cyclesNow(sim));
    // Between runs changes are few: each goes to the file at once, so nothing waits in the buffer
    // while Kestrel waits for a command.
    if (!v.inRun) flushBuffer(v);
}

void vcdTakePinLog(Simulator& sim, std::span<const PinLogEntry> entries, uint64_t) {
    VcdRecorder& v = sim.vcd;
    if (!recording(sim) || sim.deviceListeners.muted) return;
    // The directions stay as recorded last: a TRIS write is processed as a pin change, which
    // takes the log first.
    const std::array<uint8_t, 2> directions = v.directions;
    for (const PinLogEntry& e : entries) {
        std::array<uint8_t, 2> seen;
        for (int port = 0; port < 2; ++port)
            seen[port] = static_cast<uint8_t>((e.latch[port] & ~directions[port]) | (e.inputs[port] & directions[port]));
        seen[0] = static_cast<uint8_t>((seen[0] & 0x1F) | (e.inputs[0] & 0x80));
        if (seen != v.seen) record(sim, seen, directions, sim.run.totalCycles + e.cycle);
    }
}

void vcdRunStarts(Simulator& sim) { sim.vcd.inRun = true; }

void vcdRunEnds(Simulator& sim) {
    VcdRecorder& v = sim.vcd;
    v.inRun = false;
    if (!recording(sim)) return;
    flushBuffer(v);
    if (v.writeFailed) {
        sim.console.printf("Cannot write to %s: VCD recording OFF\n", v.name.c_str());
        vcdStop(sim);
    }
}

void vcdClockChanging(Simulator& sim) {
    VcdRecorder& v = sim.vcd;
    if (!recording(sim)) return;
    v.timeBase = timeNow(sim);
    v.cycleBase = cyclesNow(sim);
}

void vcdCountersClearing(Simulator& sim) {
    VcdRecorder& v = sim.vcd;
    if (!recording(sim)) return;
    v.timeBase = timeNow(sim);
    v.cycleBase = 0;
}

void vcdTimeJumped(Simulator& sim) {
    VcdRecorder& v = sim.vcd;
    if (!recording(sim)) return;
    char note[96];
    std::snprintf(note, sizeof note, "$comment back to cycle %llu $end\n",
                  static_cast<unsigned long long>(sim.run.totalCycles));
    appendText(v, note);
    v.cycleBase = sim.run.totalCycles;
    v.timeBase = v.lastTime;
    vcdWatch(sim);
    flushBuffer(v);
}

void vcdPinsChanged(Simulator& sim) {
    if (recording(sim)) vcdWatch(sim);
}

// vcd [FILE | OFF]
void cmdVcd(Simulator& sim, int) {
    CommandLine& line = sim.line;
    skipBlanks(line);
    if (!line.atEnd()) {
        // The name is kept apart: the answer to the question is read into the command line.
        char name[CommandLine::size];
        std::snprintf(name, sizeof name, "%s", restOfLine(line));
        if (equalNoCase(name, "OFF") == 0) {
            vcdStop(sim);
        } else {
            // Anything but an earlier recording (a program, a picfile) is replaced only when the
            // user says so.
            if (!isVcdRecording(name) && !OverwriteConfirmation{sim}.granted(name)) return;
            if (!vcdStart(sim, name)) return;
        }
    }
    printState(sim);
}

}  // namespace kestrel
