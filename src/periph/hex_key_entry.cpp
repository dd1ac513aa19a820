// Hex entry mode: while the display shows hex, a byte typed during a run is two hex digits.
#include "periph/port_keys.h"
#include "shell/command_line.h"

namespace kestrel {

bool hexEntryByte(PortSettings& ports, uint8_t& c) {
    char u = upperAscii(static_cast<char>(c));
    int digit = u >= '0' && u <= '9' ? u - '0' : u >= 'A' && u <= 'F' ? u - 'A' + 10 : -1;
    if (digit < 0) return false;
    if (!ports.hexDigitPending) {
        ports.hexHighDigit = static_cast<uint8_t>(digit);
        ports.hexDigitPending = true;
        return false;
    }
    ports.hexDigitPending = false;
    c = static_cast<uint8_t>(ports.hexHighDigit * 16 + digit);
    return true;
}

}  // namespace kestrel
