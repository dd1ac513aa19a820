// The simulator's state as the protocol's bodies: scopes and variables, values typed in the
// editor, stack frames, stop reasons and disassembled lines.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cpu/cpu.h"
#include "cpu/run_state.h"

namespace kestrel {
struct Simulator;
}

namespace kestrel::dap {

// The scopes' variable references; STATUS's bits hang under Core.
namespace scope {
constexpr int Core = 1, Special = 2, File = 3, Eeprom = 4, Pins = 5, Time = 6, StatusBits = 7;
}

// A program address as the protocol's memory and instruction references: "0x001A".
std::string addressText(uint32_t address);
// A reference read back: "0x" and hex digits, or decimal digits; nullopt for anything else.
std::optional<uint32_t> parseAddressText(const std::string& text);

// The scopes every frame has (the chip has one state, whatever the frame).
nlohmann::json scopesBody();
// The variables under a reference; nullopt for a reference no scope has.
std::optional<nlohmann::json> variablesBody(Simulator& sim, int reference);

// A value typed for a variable, read as Kestrel reads numbers (plain hex, 0x, . decimal,
// symbols, expressions). The body of the response ({"value": ...}) or nullopt with error said.
std::optional<nlohmann::json> setVariableValue(Simulator& sim, int reference, const std::string& name,
                                               const std::string& value, std::string& error);
// setExpression: the expression names a register (W, PC, a special register, a COD register name,
// a STATUS bit) or [address].
std::optional<nlohmann::json> setExpressionValue(Simulator& sim, const std::string& expression,
                                                 const std::string& value, std::string& error);
// The register address a name stands for (a special register, a COD register name, "0x0C" as
// the File registers scope names them, [address]); nullopt for W, PC and anything else.
std::optional<uint8_t> registerAddress(Simulator& sim, const std::string& name);
// A watch or a hover: a register's name gives its contents, anything else is a Kestrel expression.
std::optional<std::string> evaluateText(Simulator& sim, const std::string& text);

// A breakpoint's hit condition after hits hits: "N" or ">= N" from the Nth on, "> N", "== N"
// (or "= N") only the Nth, "% N" every Nth. An empty one is always met; an unreadable one never.
bool hitConditionMet(const std::string& condition, uint32_t hits);

// The stopped event's reason for a stop of the engine's own, and its text.
struct StopDescription {
    const char* reason;
    const char* text;
};
StopDescription describeStop(StopReason reason);

// A stack frame: the PC, or a return address, shown at the CALL before it.
struct FrameAddress {
    uint16_t address = 0;
    uint16_t shown = 0;
};
// The PC first, then the return stack from its top (at most its eight slots).
std::vector<FrameAddress> frameAddresses(const Cpu& cpu);
// "main_loop+2": the nearest label at or before the shown address, or the address itself.
std::string frameName(const Simulator& sim, const FrameAddress& frame);

// One line of the disassemble response; source gives a file's source body.
nlohmann::json instructionBody(const Simulator& sim, int64_t address,
                               const std::function<nlohmann::json(uint16_t file)>& source);

}  // namespace kestrel::dap
