/*
 * Turns FILE:LINE text into a program address by finding the file in sim.lineMap and then its
 * first line with code from the given one on. Text of another shape is passed back silently so
 * that the caller can try it as an expression.
 */
#include "inspect/source_address.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "inspect/line_map.h"
#include "shell/command_line.h"
#include "shell/simulator.h"

namespace kestrel {

SourceAddress sourcePositionAddress(Simulator& sim, const char* text, uint16_t& address) {
    std::string_view fileName;
    uint32_t line = 0;
    if (!splitSourcePosition(text, fileName, line)) return SourceAddress::NotPosition;
    const LineMap& map = sim.lineMap;
    const int file = findSourceFile(map, fileName);
    char message[CommandLine::size + 64];
    if (file < 0) {
        std::snprintf(message, sizeof message, "no source file %.*s in the program", static_cast<int>(fileName.size()),
                      fileName.data());
        parseError(sim, message);
        return SourceAddress::Refused;
    }
    // Positions hold 16-bit lines, so the line is capped first: 65536 would otherwise narrow to 0.
    // The test on line below still refuses it.
    const SourcePosition asked{static_cast<uint16_t>(file), static_cast<uint16_t>(std::min<uint32_t>(line, 0xFFFF))};
    CodeLine code;
    if (line > 0xFFFF || !codeLineFrom(map, asked.file, asked.line, code)) {
        std::snprintf(message, sizeof message, "no code at or after %s", text);
        parseError(sim, message);
        return SourceAddress::Refused;
    }
    if (code.line != line) {
        sim.console.printf("%s has no code; using %s\n", positionText(map, asked).c_str(),
                           positionText(map, SourcePosition{asked.file, code.line}).c_str());
    }
    address = code.address;
    return SourceAddress::Found;
}

}  // namespace kestrel
