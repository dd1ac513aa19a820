/*
 * Renders registers, EEPROM, pins, timing, the call stack and program words as JSON or text for a
 * debug client, and writes typed values back into the simulated chip. Lookups by name meet in
 * findRegister, which turns text into a Target; targetValue then shows that Target and setTarget
 * changes it. The reference numbers handed out by scopesBody, and by the STATUS entry in
 * coreVariables, come back as the ones variablesBody and setVariableValue switch on. The state
 * itself lives in the Simulator or Cpu passed in, so a body describes the moment of its call.
 */
#include "dap/state_bodies.h"

#include <strings.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "inspect/disassembler.h"
#include "inspect/expression.h"
#include "inspect/line_map.h"
#include "inspect/symbols.h"
#include "shell/simulator.h"

namespace kestrel::dap {

using nlohmann::json;

namespace {

struct NamedRegister {
    // Matched without regard to case in findRegister, but exactly for the STATUS bits in
    // setVariableValue.
    const char* name;
    // A register file address in specialRegisters, but a bit mask within STATUS in statusBits.
    uint8_t address;
};

// The special function registers in address order, as the data sheet names them.
constexpr std::array<NamedRegister, 16> specialRegisters = {{
    {"INDF", reg::INDF}, {"TMR0", reg::TMR0}, {"PCL", reg::PCL}, {"STATUS", reg::STATUS},
    {"FSR", reg::FSR}, {"PORTA", reg::PORTA}, {"PORTB", reg::PORTB}, {"EEDATA", reg::EEDATA},
    {"EEADR", reg::EEADR}, {"PCLATH", reg::PCLATH}, {"INTCON", reg::INTCON}, {"OPTION_REG", reg::OPTION},
    {"TRISA", reg::TRISA}, {"TRISB", reg::TRISB}, {"EECON1", reg::EECON1}, {"EECON2", reg::EECON2},
}};

constexpr std::array<NamedRegister, 8> statusBits = {{
    {"IRP", status::IRP}, {"RP1", status::RP1}, {"RP0", status::RP0}, {"TO", status::TO},
    {"PD", status::PD}, {"Z", status::Z}, {"DC", status::DC}, {"C", status::C},
}};

// Both ends are inclusive. The range sets what the File scope lists and which bare 0x addresses
// findRegister takes as registers, so the two stay in step.
constexpr uint8_t firstFileRegister = 0x0C, lastFileRegister = 0x4F;

std::string hex2(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFF);
    return text;
}

// registerMap turns the address into the index of the byte's storage in regs, so regs must not be
// indexed with a raw address. The read goes straight to the array and changes nothing in the
// simulator.
uint8_t registerValue(const Simulator& sim, uint8_t address) { return sim.cpu.regs[registerMap[address]]; }

// A reference of 0 tells the client there is nothing to expand. evaluateName repeats the name, so
// a watch made from the entry comes back through evaluateText.
json variable(const std::string& name, const std::string& value, int reference = 0) {
    return json{{"name", name}, {"value", value}, {"variablesReference", reference}, {"evaluateName", name}};
}

// A register's variable, with its place in the register file for a memory view.
json registerVariable(const std::string& name, const std::string& value, uint8_t address) {
    json body = variable(name, value);
    char text[16];
    std::snprintf(text, sizeof text, "reg:0x%02X", address);
    body["memoryReference"] = text;
    return body;
}

// What a name in the editor stands for.
struct Target {
    // None is the default, so an empty Target means the text named no register.
    enum Kind { None, W, Pc, Register } kind = None;
    uint8_t address = 0;
};

// The name a COD file gives the file register at address; empty when it gives none.
std::string fileRegisterName(const Simulator& sim, uint8_t address) {
    const SymbolTable& table = sim.symbols;
    if (!table.store) return {};
    // A linear search over the symbols flagged as registers. When several share the address, the
    // first in table order gives the name.
    for (int r = 0; r < table.count; ++r)
        if (table.registerName[r] && (*table.store)[r].value == address) return std::string(symbolName(table, r));
    return {};
}

std::string trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The order of the tests decides what a name means: W, PC and the special registers come before
// the symbol table, so a program symbol spelled like one of them does not hide it. The built-in
// names match in either case.
Target findRegister(Simulator& sim, const std::string& text) {
    const std::string name = trimmed(text);
    if (name.empty()) return {};
    if (strcasecmp(name.c_str(), "W") == 0) return {Target::W, 0};
    if (strcasecmp(name.c_str(), "PC") == 0 || strcasecmp(name.c_str(), "IP") == 0) return {Target::Pc, 0};
    for (const NamedRegister& r : specialRegisters)
        if (strcasecmp(name.c_str(), r.name) == 0) return {Target::Register, r.address};
    // The table lists this register as OPTION_REG; the shorter spelling is accepted as well.
    if (strcasecmp(name.c_str(), "OPTION") == 0) return {Target::Register, reg::OPTION};
    uint16_t value = 0;
    SymbolKind kind = SymbolKind::Label;
    // Only a register symbol that fits the 8-bit address counts. A label or a larger value falls
    // through to the address forms below, instead of being cut down to some other register's
    // address.
    if (findSymbol(sim.symbols, name.c_str(), name.size(), value, &kind) == SymbolLookup::Found &&
        kind == SymbolKind::Register && value < 0x100)
        return {Target::Register, static_cast<uint8_t>(value)};
    // [address], and the File registers' own names ("0x0C").
    std::string inside = name;
    // The length test leaves out "[]". The text inside may be whatever parseValue reads, and a
    // failure ends the search here.
    if (inside.size() > 2 && inside.front() == '[' && inside.back() == ']') {
        inside = inside.substr(1, inside.size() - 2);
        uint32_t address = 0;
        // The bound keeps the cast exact: without it 0x10C would wrap round to register 0x0C.
        if (parseValue(sim, inside.c_str(), address) && address < 0x100)
            return {Target::Register, static_cast<uint8_t>(address)};
        return {};
    }
    // The prefix is required because parseAddressText also takes plain decimal digits, and a bare
    // "12" should not count as a register name. "0x0C" passes the range test below, while "0x05"
    // does not.
    std::optional<uint32_t> address = name.size() > 2 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')
                                          ? parseAddressText(name)
                                          : std::nullopt;
    if (address && *address >= firstFileRegister && *address <= lastFileRegister)
        return {Target::Register, static_cast<uint8_t>(*address)};
    return {};
}

std::string targetValue(const Simulator& sim, const Target& target) {
    char text[16];
    switch (target.kind) {
    case Target::W: return hex2(sim.cpu.w);
    case Target::Pc: std::snprintf(text, sizeof text, "0x%03X", sim.cpu.pc); return text;
    case Target::Register: return hex2(registerValue(sim, target.address));
    case Target::None: break;
    }
    return {};
}

// The limit is inclusive. With a limit of 0xFF, the text 0x100 reads as 256 and fails with "0x100
// is out of range (0 to FF)". The parsed number may already be in value when this returns false,
// so use it only on success.
bool readNumber(Simulator& sim, const std::string& text, uint32_t limit, uint32_t& value, std::string& error) {
    const std::string t = trimmed(text);
    if (t.empty() || !parseValue(sim, t.c_str(), value)) {
        error = "not a value: " + text;
        return false;
    }
    if (value > limit) {
        char range[64];
        std::snprintf(range, sizeof range, "%s is out of range (0 to %X)", t.c_str(), limit);
        error = range;
        return false;
    }
    return true;
}

// The number is checked in full before anything is written, so a refused value leaves the
// simulator as it was. Callers reject Target::None first, because that case returns nullopt
// without setting error.
std::optional<json> setTarget(Simulator& sim, const Target& target, const std::string& text, std::string& error) {
    uint32_t value = 0;
    if (!readNumber(sim, text, target.kind == Target::Pc ? programWords - 1 : 0xFF, value, error)) return std::nullopt;
    switch (target.kind) {
    case Target::W: sim.cpu.w = static_cast<uint8_t>(value); break;
    case Target::Pc:
        // PCL gets the low byte first and the whole PC is assigned last, so the typed address
        // stands whatever the poke does to pc. For 0x123, PCL is given 0x23 and pc ends as 0x123.
        pokeRegister(sim, reg::PCL, static_cast<uint8_t>(value));
        sim.cpu.pc = value;
        break;
    case Target::Register: pokeRegister(sim, target.address, static_cast<uint8_t>(value)); break;
    case Target::None: return std::nullopt;
    }
    // The value is read back from the simulator rather than echoed, so the client shows what the
    // register holds after the poke.
    return json{{"value", targetValue(sim, target)}};
}

json coreVariables(const Simulator& sim) {
    char pc[16];
    std::snprintf(pc, sizeof pc, "0x%03X", sim.cpu.pc);
    // STATUS alone carries a reference here, which lets the client expand it into its single bits.
    return json::array({variable("W", hex2(sim.cpu.w)), variable("PC", pc),
                        variable("STATUS", hex2(registerValue(sim, reg::STATUS)), scope::StatusBits),
                        variable("PCLATH", hex2(registerValue(sim, reg::PCLATH))),
                        variable("FSR", hex2(registerValue(sim, reg::FSR)))});
}

json pinVariables(const Simulator& sim) {
    json list = json::array();
    for (int port = 0; port < 2; ++port) {
        const uint8_t tris = registerValue(sim, port == 0 ? reg::TRISA : reg::TRISB);
        const uint8_t latch = registerValue(sim, port == 0 ? reg::PORTA : reg::PORTB);
        // Port A has five pins and port B eight.
        for (int bit = 0; bit < (port == 0 ? 5 : 8); ++bit) {
            const bool input = tris & (1u << bit);
            // A set TRIS bit makes the pin an input, whose level comes from pinInputs; an output
            // shows its bit in the port register. With TRISB 0x01, pinInputs[1] 0x01 and PORTB
            // 0x02, RB0 is "in, high", RB1 "out, high" and RB2 "out, low".
            const bool high = input ? (sim.cpu.pinInputs[port] >> bit) & 1 : (latch >> bit) & 1;
            std::string name = std::string(port == 0 ? "RA" : "RB") + static_cast<char>('0' + bit);
            list.push_back(json{{"name", name},
                                {"value", std::string(input ? "in, " : "out, ") + (high ? "high" : "low")},
                                {"variablesReference", 0}});
        }
    }
    return list;
}

json timeVariables(const Simulator& sim) {
    const uint64_t cycles = sim.run.totalCycles;
    // A frequency of zero is replaced by 1 to avoid dividing by zero; the Frequency entry still
    // shows the stored 0.
    const double hz = sim.clockFrequency ? sim.clockFrequency : 1;
    char text[64];
    json list = json::array();
    list.push_back(json{{"name", "Cycles"}, {"value", std::to_string(cycles)}, {"variablesReference", 0}});
    // An instruction cycle lasts four clock periods, so microseconds are cycles * 4e6 / hz: 1000
    // cycles at 4000000 Hz give 1000.000 us.
    std::snprintf(text, sizeof text, "%.3f us", static_cast<double>(cycles) * 4e6 / hz);
    list.push_back(json{{"name", "Time"}, {"value", text}, {"variablesReference", 0}});
    const uint64_t stopwatch = sim.run.stopwatchCycles;
    std::snprintf(text, sizeof text, "%llu cycles, %.3f us", static_cast<unsigned long long>(stopwatch),
                  static_cast<double>(stopwatch) * 4e6 / hz);
    list.push_back(json{{"name", "Stopwatch"}, {"value", text}, {"variablesReference", 0}});
    list.push_back(json{{"name", "Frequency"}, {"value", std::to_string(sim.clockFrequency) + " Hz"}, {"variablesReference", 0}});
    return list;
}

}  // namespace

std::string addressText(uint32_t address) {
    char text[16];
    // Four digits are a minimum, not a cut: 0x1A gives "0x001A" and 0x12345 keeps all five.
    std::snprintf(text, sizeof text, "0x%04X", address);
    return text;
}

std::optional<uint32_t> parseAddressText(const std::string& text) {
    // Ten characters hold the largest value in either form, 0xFFFFFFFF or 4294967295.
    if (text.empty() || text.size() > 10) return std::nullopt;
    // A lone "0x" is too short to count as hex, so it is read as decimal and refused at the x.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* digits = text.c_str() + (hex ? 2 : 0);
    if (*digits == '\0') return std::nullopt;
    // Every character is checked first because strtoull would accept leading blanks and a sign,
    // and would stop quietly at trailing text.
    for (const char* p = digits; *p; ++p)
        if (!(hex ? std::isxdigit(static_cast<unsigned char>(*p)) : std::isdigit(static_cast<unsigned char>(*p))))
            return std::nullopt;
    unsigned long long value = std::strtoull(digits, nullptr, hex ? 16 : 10);
    // Ten decimal digits can still exceed 32 bits: 4294967296 is refused here instead of wrapping
    // to 0.
    if (value > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<uint32_t>(value);
}

json scopesBody() {
    // Each reference must have a case in variablesBody, and in setVariableValue for edits.
    // StatusBits has no entry because it is reached through the STATUS variable.
    auto entry = [](const char* name, int reference, const char* hint = nullptr) {
        json body{{"name", name}, {"variablesReference", reference}, {"expensive", false}};
        if (hint) body["presentationHint"] = hint;
        return body;
    };
    return json::array({entry("Core", scope::Core, "registers"), entry("Special registers", scope::Special, "registers"),
                        entry("File registers", scope::File, "registers"), entry("EEPROM", scope::Eeprom),
                        entry("Pins", scope::Pins), entry("Time", scope::Time)});
}

std::optional<json> variablesBody(Simulator& sim, int reference) {
    json list = json::array();
    switch (reference) {
    case scope::Core: return coreVariables(sim);
    case scope::StatusBits: {
        const uint8_t value = registerValue(sim, reg::STATUS);
        // The address field serves as a mask here, so a bit shows as "1" when the AND is not zero.
        for (const NamedRegister& bit : statusBits)
            list.push_back(json{{"name", bit.name}, {"value", (value & bit.address) ? "1" : "0"}, {"variablesReference", 0}});
        return list;
    }
    case scope::Special:
        for (const NamedRegister& r : specialRegisters)
            list.push_back(registerVariable(r.name, hex2(registerValue(sim, r.address)), r.address));
        return list;
    case scope::File:
        for (unsigned a = firstFileRegister; a <= lastFileRegister; ++a) {
            std::string name = fileRegisterName(sim, static_cast<uint8_t>(a));
            // A register without a symbol goes by its address, such as "0x0C", a form findRegister
            // reads back when the client edits the entry.
            if (name.empty()) name = hex2(a);
            list.push_back(registerVariable(name, hex2(registerValue(sim, static_cast<uint8_t>(a))), static_cast<uint8_t>(a)));
        }
        return list;
    case scope::Eeprom:
        // These names are addresses in the EEPROM, not in the register file. The "eeprom:" prefix
        // keeps their memory references apart from the "reg:" ones.
        for (int a = 0; a < eepromBytes; ++a)
            list.push_back(json{{"name", hex2(a)}, {"value", hex2(sim.cpu.eeprom[a])}, {"variablesReference", 0},
                                {"memoryReference", "eeprom:" + hex2(a)}});
        return list;
    case scope::Pins: return pinVariables(sim);
    case scope::Time: return timeVariables(sim);
    default: return std::nullopt;
    }
}

std::optional<json> setVariableValue(Simulator& sim, int reference, const std::string& name, const std::string& value,
                                     std::string& error) {
    // The register scopes share one path because the name alone finds the register; the reference
    // does not limit which one. The other scopes use the reference to decide what the name means.
    switch (reference) {
    case scope::Core:
    case scope::Special:
    case scope::File: {
        Target target = findRegister(sim, name);
        if (target.kind == Target::None) {
            error = "no register " + name;
            return std::nullopt;
        }
        return setTarget(sim, target, value, error);
    }
    case scope::StatusBits:
        for (const NamedRegister& bit : statusBits) {
            if (name != bit.name) continue;
            uint32_t v = 0;
            if (!readNumber(sim, value, 1, v, error)) return std::nullopt;
            const uint8_t status = registerValue(sim, reg::STATUS);
            // Only the named bit changes in the byte handed to pokeRegister. With STATUS 0x18 and
            // a mask of 0x04, a 1 gives 0x1C and a 0 gives 0x18.
            pokeRegister(sim, reg::STATUS, static_cast<uint8_t>(v ? status | bit.address : status & ~bit.address));
            // The answer comes from STATUS as it stands after the poke, not from the typed value.
            return json{{"value", (registerValue(sim, reg::STATUS) & bit.address) ? "1" : "0"}};
        }
        error = "no STATUS bit " + name;
        return std::nullopt;
    case scope::Eeprom: {
        std::optional<uint32_t> address = parseAddressText(name);
        // The range test must come before the array is indexed below, since parseAddressText
        // accepts any 32-bit number.
        if (!address || *address >= eepromBytes) {
            error = "no EEPROM byte " + name;
            return std::nullopt;
        }
        uint32_t v = 0;
        if (!readNumber(sim, value, 0xFF, v, error)) return std::nullopt;
        // The byte goes straight into the EEPROM array, without passing through pokeRegister or
        // the EEPROM registers.
        sim.cpu.eeprom[*address] = static_cast<uint8_t>(v);
        return json{{"value", hex2(v)}};
    }
    case scope::Pins: error = "pins are driven with setports or a stimulus, in the debug console"; return std::nullopt;
    case scope::Time: error = "the time is counted, not set (the stopwatch command clears the stopwatch)"; return std::nullopt;
    default: error = "no variables under reference " + std::to_string(reference); return std::nullopt;
    }
}

std::optional<json> setExpressionValue(Simulator& sim, const std::string& expression, const std::string& value,
                                       std::string& error) {
    Target target = findRegister(sim, expression);
    if (target.kind == Target::None) {
        error = expression + " names no register";
        return std::nullopt;
    }
    return setTarget(sim, target, value, error);
}

std::optional<uint8_t> registerAddress(Simulator& sim, const std::string& name) {
    Target target = findRegister(sim, name);
    // W and PC are found by findRegister but have no address to give, so they return nullopt like
    // an unknown name.
    if (target.kind != Target::Register) return std::nullopt;
    return target.address;
}

std::optional<std::string> evaluateText(Simulator& sim, const std::string& text) {
    Target target = findRegister(sim, text);
    // A File register's own name ("0x0C") is a number in an expression: only names give contents.
    const std::string t = trimmed(text);
    const bool number = t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
    // "[0x0C]" starts with a bracket, so it gives the register's contents, while "0x0C" goes on to
    // parseValue and gives "0xC (12)".
    if (target.kind != Target::None && !number) return targetValue(sim, target);
    uint32_t value = 0;
    if (t.empty() || !parseValue(sim, t.c_str(), value)) return std::nullopt;
    char result[40];
    std::snprintf(result, sizeof result, "0x%X (%u)", value, value);
    return std::string(result);
}

// Splits the text into leading operator characters and a decimal count, with blanks allowed around
// both. After 8 hits "% 4" and ">= 3" are met, and "== 3" is not.
bool hitConditionMet(const std::string& condition, uint32_t hits) {
    std::string t = trimmed(condition);
    if (t.empty()) return true;
    std::string op;
    while (!t.empty() && std::strchr("<>=%", t[0])) {
        op.push_back(t[0]);
        t.erase(0, 1);
    }
    t = trimmed(t);
    // Nine digits at most keep the count within 32 bits. Anything but digits left after the
    // operator makes the condition unreadable, so it is not met.
    if (t.empty() || t.size() > 9 || t.find_first_not_of("0123456789") != std::string::npos) return false;
    const uint32_t n = static_cast<uint32_t>(std::strtoul(t.c_str(), nullptr, 10));
    if (op.empty() || op == ">=") return hits >= n;
    if (op == ">") return hits > n;
    if (op == "==" || op == "=") return hits == n;
    // The zero test comes first, since "% 0" would otherwise divide by zero.
    if (op == "%") return n != 0 && hits % n == 0;
    // An operator with no meaning here, such as "<" or "=>", ends up here and is not met.
    return false;
}

// The first string is the protocol's reason for the stopped event and the second the text that
// goes with it. StopReason::None falls out of the switch to a plain pause with empty text.
StopDescription describeStop(StopReason reason) {
    switch (reason) {
    case StopReason::Keypress: return {"pause", "Keypress"};
    case StopReason::Memory: return {"breakpoint", "Memory"};
    case StopReason::Register: return {"data breakpoint", "Register"};
    case StopReason::RegisterReadValue: return {"data breakpoint", "Register read value"};
    case StopReason::RegisterWriteValue: return {"data breakpoint", "Register write value"};
    case StopReason::InstructionCount: return {"step", "Instruction count"};
    case StopReason::ElapsedTime: return {"pause", "Elapsed time"};
    case StopReason::StackOverflow: return {"exception", "Stack Overflow"};
    case StopReason::StackUnderflow: return {"exception", "Stack Underflow"};
    case StopReason::WatchdogExpired: return {"exception", "Watchdog expired"};
    case StopReason::RunTimeLimit: return {"pause", "Run time limit"};
    case StopReason::Expectation: return {"pause", "Expectation met"};
    case StopReason::None: break;
    }
    return {"pause", ""};
}

std::vector<FrameAddress> frameAddresses(const Cpu& cpu) {
    std::vector<FrameAddress> frames;
    // The modulo keeps the address inside program memory, so later lookups by address stay in
    // range.
    const uint16_t pc = static_cast<uint16_t>(cpu.pc % programWords);
    frames.push_back({pc, pc});
    // The depth may be larger than the number of slots, but only that many return addresses can be
    // read.
    const int depth = cpu.stackDepth > stackSlots ? stackSlots : cpu.stackDepth;
    for (int i = 0; i < depth; ++i) {
        // stackIndex is the slot after the newest entry, so the walk starts one below it and goes
        // backwards round the ring. With eight slots and an index of 2 it reads slots 1, 0, 7, 6.
        // Adding stackSlots first keeps the sum from going negative.
        uint16_t back = cpu.stack[(cpu.stackIndex + stackSlots - 1 - i) % stackSlots] % programWords;
        // A return address is the word after its CALL, so the frame is shown one word earlier.
        // Address 0 wraps to the last program word.
        frames.push_back({back, static_cast<uint16_t>((back + programWords - 1) % programWords)});
    }
    return frames;
}

std::string frameName(const Simulator& sim, const FrameAddress& frame) {
    const SymbolTable& table = sim.symbols;
    int best = -1;
    uint16_t bestValue = 0;
    if (table.store) {
        // The whole table is searched, so its order does not matter except between symbols of
        // equal value, where the first one wins. Constants are skipped because their values are
        // not program addresses.
        for (int r = 0; r < table.count; ++r) {
            if (table.constant[r]) continue;
            const uint16_t value = (*table.store)[r].value;
            if (value <= frame.shown && (best < 0 || value > bestValue)) {
                best = r;
                bestValue = value;
            }
        }
    }
    char text[16];
    std::snprintf(text, sizeof text, "0x%03X", frame.shown);
    if (best < 0) return text;
    std::string name(symbolName(table, best));
    // The offset is decimal: a label at 0x020 and a shown address of 0x02C give "+12".
    if (bestValue != frame.shown) name += "+" + std::to_string(frame.shown - bestValue);
    return name;
}

json instructionBody(const Simulator& sim, int64_t address, const std::function<json(uint16_t file)>& source) {
    // An address outside program memory still gets a line, marked invalid, so a range running past
    // either end can be filled out. The signed 64-bit parameter lets a negative address arrive
    // here, where it is shown as 0x0000.
    if (address < 0 || address >= programWords)
        return json{{"address", addressText(static_cast<uint32_t>(address < 0 ? 0 : address))},
                    {"instruction", ""},
                    {"presentationHint", "invalid"}};
    const uint16_t a = static_cast<uint16_t>(address);
    DisassemblyLine line = disassembleLine(sim, a);
    // The line holds the address, the label and the word before the instruction, at column 24.
    const size_t length = std::strlen(line.text);
    // The length test keeps the pointer from going past the end of a short line, which gives an
    // empty instruction instead.
    std::string instruction = length > 24 ? std::string(line.text + 24) : std::string();
    char word[8];
    // Program words are 14 bits wide, hence the mask; they print as four hex digits.
    std::snprintf(word, sizeof word, "%04X", sim.cpu.program[a] & 0x3FFF);
    json body{{"address", addressText(a)}, {"instruction", instruction}, {"instructionBytes", word}};
    std::string_view label = symbolNameAt(sim.symbols, a);
    if (!label.empty()) body["symbol"] = std::string(label);
    SourcePosition position = lineAt(sim.lineMap, a);
    // The source callback runs only for an address with a known line, so other instructions carry
    // no location or line field.
    if (position.known()) {
        body["location"] = source(position.file);
        body["line"] = position.line;
    }
    return body;
}

}  // namespace kestrel::dap
