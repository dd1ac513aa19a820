// Argument parsers shared by the commands: values, counts, ranges and switches. Each scans its
// tokens from sim.line into the token buffer and reports its own errors with parseError.
#pragma once

#include <cstdint>

namespace kestrel {

struct Simulator;

// No token: success, dest unchanged. Not a value: "number?". Else the low 16 bits.
bool parseOptionalWord(Simulator& sim, uint16_t& dest);
// The same for a count (of steps, lines or ticks), which keeps all 32 bits.
bool parseOptionalCount(Simulator& sim, uint32_t& dest);
// Decimal digits only, modulo 65536; no token or another character: "number?".
bool parseDecimalWord(Simulator& sim, uint16_t& dest);
// Up to 16 hexadecimal characters (after "0x" if given): the last 8 are the low 32 bits, the rest
// the high 32 bits. A decimal count after "." is taken whole, up to 64 bits.
bool parseCount64(Simulator& sim, uint64_t& dest);

// The token buffer as a program address: a value, or a source position FILE:LINE (see
// sourcePositionAddress). Refused: a source position that cannot be used, its message printed;
// NotValue: neither, nothing printed.
enum class AddressToken { Value, NotValue, Refused };
AddressToken programAddressToken(Simulator& sim, uint32_t& value);

// Refused: a source position that cannot be used, as above; the caller keeps what it had.
enum class RangeResult { Ok = 0, Error = 1, NoToken = 2, Refused = 3 };
// first[,second] of program addresses, with second defaulting to first; values above limit
// (unsigned) are out of range.
RangeResult parseBoundedRange(Simulator& sim, uint16_t& first, uint16_t& second, int32_t limit);
// start [end | Llength] of program addresses; end defaults to start + defaultLength, all wrapping at 13 bits.
bool parseProgramRange(Simulator& sim, uint16_t& start, uint16_t& end, uint16_t defaultLength);
// Register (limit 0x100) and data EEPROM (limit 0x40) ranges.
bool parseRegisterRange(Simulator& sim, uint16_t& first, uint16_t& second, uint16_t defaultLength,
                        bool singleOnly, bool required);
bool parseEepromRange(Simulator& sim, uint16_t& first, uint16_t& second, uint16_t defaultLength,
                      bool singleOnly, bool required);
// ON or OFF sets the switch; any other token is given back. No output.
void parseOnOff(Simulator& sim, bool& sw);

}  // namespace kestrel
