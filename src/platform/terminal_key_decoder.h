// Decodes what a terminal sends into PC keys: the character or 0x100 + BIOS scan code that the
// line editor reads, and the raw scan code, character and modifiers that run-time key events carry.
// Knows the xterm, tmux, rxvt and Linux console forms of the function and cursor keys, the CSI u
// forms of modifyOtherKeys and the kitty keyboard protocol (with press, repeat and release), and
// the replies of the kitty flags query and of the device attributes query.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrel {

enum class KeyAction : uint8_t { Press, Repeat, Release };

// Modifier bits as terminals report them (one less than the modifier parameter).
namespace termmod {
constexpr uint8_t Shift = 1, Alt = 2, Ctrl = 4, Super = 8, CapsLock = 64, NumLock = 128;
}

// Kitty key numbers of the Shift keys, which that protocol reports as keys of their own.
namespace kittykey {
constexpr uint32_t LeftShift = 57441, RightShift = 57447;
}

// One decoded piece of terminal input.
struct TerminalInput {
    enum class Kind : uint8_t { Key, KittyFlagsReply, DeviceAttributesReply };
    Kind kind = Kind::Key;
    KeyAction action = KeyAction::Press;
    int code = -1;          // PC key code for the line editor; -1 when the key types none (Shift alone)
    uint8_t scanCode = 0;   // raw PC scan code of the key (no release bit); 0 when it has none
    uint8_t character = 0;  // code page 437 character the key types; 0 for extended keys
    uint8_t mods = 0;       // termmod:: bits
    uint32_t kittyKey = 0;  // the key number of a CSI u sequence (kitty or modifyOtherKeys), else 0

    bool operator==(const TerminalInput&) const = default;
};

class KeyDecoder {
public:
    // How long a lone Esc waits for the rest of a sequence.
    static constexpr uint64_t escTimeoutMs = 40;

    // Decodes the bytes (after what was left over before) and appends every complete input to out.
    // An incomplete sequence at the end waits for more bytes or for its deadline.
    void feed(const uint8_t* data, size_t length, uint64_t nowMs, std::vector<TerminalInput>& out);
    // When the waiting bytes are to be taken as they are; 0 when nothing waits.
    uint64_t deadline() const { return pending.empty() ? 0 : pendingSince + escTimeoutMs; }
    // At or after the deadline: a waiting Esc is a key of its own, and what followed it is decoded
    // again as ordinary bytes; a cut UTF-8 character is dropped.
    void expire(uint64_t nowMs, std::vector<TerminalInput>& out);

private:
    std::string pending;
    uint64_t pendingSince = 0;
};

// The PC key for a key number as CSI u sequences carry it (a Unicode character or a kitty
// functional key number), with the shifted key when the terminal reported one.
TerminalInput keyFromCodePoint(uint32_t key, uint32_t shifted, uint8_t mods);

}  // namespace kestrel
