/*
 * Turns the bytes a terminal sends into PC keys: a scan code, a BIOS key code and a character.
 * KeyDecoder::feed gathers bytes in pending and has decodeOne take one input at a time from the
 * front; decodeOne hands escape sequences to decodeCsi or decodeSs3 and other bytes to byteKey or
 * the UTF-8 branch. These end in namedKey for keys without a character or in keyFromCodePoint for
 * the rest. An input cut off by the end of a read stays in pending, so the caller must also call
 * expire as time passes, or a lone Esc would never be reported.
 */
#include "platform/terminal_key_decoder.h"

#include <cstring>

#include "platform/terminal_code_page.h"

namespace kestrel {

namespace {

constexpr uint8_t esc = 0x1B;

// Keys without a character: raw scan code, then the BIOS code alone, with Shift, with Ctrl, with Alt.
struct NamedKey {
    uint8_t raw, normal, shifted, ctrl, alt;
};

// These values index namedKeys, so both lists must keep the same order. F1 to F12 must also stay
// consecutive, because the decoders compute a function key by adding an offset to F1 or F6.
enum Named : uint8_t {
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Home, Up, PgUp, Left, Right, End, Down, PgDn, Ins, Del, Tab,
};

constexpr NamedKey namedKeys[] = {
    {0x3B, 0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x3D, 0x56, 0x60, 0x6A},
    {0x3E, 0x3E, 0x57, 0x61, 0x6B}, {0x3F, 0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x40, 0x59, 0x63, 0x6D},
    {0x41, 0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x42, 0x5B, 0x65, 0x6F}, {0x43, 0x43, 0x5C, 0x66, 0x70},
    {0x44, 0x44, 0x5D, 0x67, 0x71}, {0x57, 0x85, 0x87, 0x89, 0x8B}, {0x58, 0x86, 0x88, 0x8A, 0x8C},
    {0x47, 0x47, 0x47, 0x77, 0x97}, {0x48, 0x48, 0x48, 0x8D, 0x98}, {0x49, 0x49, 0x49, 0x84, 0x99},
    {0x4B, 0x4B, 0x4B, 0x73, 0x9B}, {0x4D, 0x4D, 0x4D, 0x74, 0x9D}, {0x4F, 0x4F, 0x4F, 0x75, 0x9F},
    {0x50, 0x50, 0x50, 0x91, 0xA0}, {0x51, 0x51, 0x51, 0x76, 0xA1}, {0x52, 0x52, 0x52, 0x92, 0xA2},
    {0x53, 0x53, 0x53, 0x93, 0xA3}, {0x0F, 0x09, 0x0F, 0x94, 0xA5},
};

// One modifier picks the column, Alt before Ctrl before Shift, so Ctrl+Alt+F1 gives the Alt code.
// The result is 0x100 plus the BIOS code, for example 0x15E for Ctrl+F1. The mods field still
// holds all the modifiers passed in.
TerminalInput namedKey(Named k, uint8_t mods) {
    const NamedKey& n = namedKeys[k];
    TerminalInput in;
    in.scanCode = n.raw;
    in.mods = mods;
    uint8_t bios = mods & termmod::Alt ? n.alt : mods & termmod::Ctrl ? n.ctrl : mods & termmod::Shift ? n.shifted : n.normal;
    // Tab without modifiers is the one entry that types a character; with Shift it becomes the
    // extended key 0x10F.
    if (k == Tab && bios == 0x09) {
        in.code = 9;
        in.character = 9;
    } else {
        in.code = 0x100 + bios;
    }
    return in;
}

// The US keyboard: scan codes 0x02-0x0D, 0x10-0x1B, 0x1E-0x29 and 0x2B-0x35, plain and shifted.
struct KeyRow {
    // The first character of both strings belongs to firstScan and each later one to the next scan
    // code, so plain and shifted must line up position by position.
    uint8_t firstScan;
    const char* plain;
    const char* shifted;
};
constexpr KeyRow keyRows[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
};

// The scan code of the key that types c, and whether it takes Shift; 0 when no key types it.
uint8_t scanCodeOf(uint32_t c, bool* withShift = nullptr) {
    // Cleared first, so the early returns also leave a defined answer.
    if (withShift) *withShift = false;
    if (c == ' ') return 0x39;
    // Zero has to be turned away here: strchr would find it at the string's terminator and yield a
    // scan code past the row's end.
    if (c == 0 || c >= 0x80) return 0;
    for (const KeyRow& row : keyRows) {
        // The position in the row gives the code: '/' is at index 10 of the last row, so 0x2B + 10
        // = 0x35. 'A' is found in the shifted string at index 0 and gives 0x1E with Shift.
        if (const char* p = std::strchr(row.plain, static_cast<int>(c))) return static_cast<uint8_t>(row.firstScan + (p - row.plain));
        if (const char* p = std::strchr(row.shifted, static_cast<int>(c))) {
            if (withShift) *withShift = true;
            return static_cast<uint8_t>(row.firstScan + (p - row.shifted));
        }
    }
    return 0;
}

bool isLetter(uint32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Flips the bit that separates 'a' (0x61) from 'A' (0x41). This holds for ASCII letters alone, so
// callers check for a letter first.
uint32_t swapCase(uint32_t c) { return c ^ 0x20; }

// Kitty's functional key numbers of the keypad and the modifier keys.
TerminalInput functionalKey(uint32_t key, uint8_t mods) {
    // Modifier and lock keys return with a scan code but no key code or character, so they can be
    // seen going down and up without typing anything.
    TerminalInput in;
    in.mods = mods;
    switch (key) {
        case 57441: in.scanCode = 0x2A; return in;  // left Shift
        case 57447: in.scanCode = 0x36; return in;  // right Shift
        case 57442: case 57448: in.scanCode = 0x1D; return in;  // Ctrl
        case 57443: case 57449: in.scanCode = 0x38; return in;  // Alt
        case 57358: in.scanCode = 0x3A; return in;  // Caps Lock
        case 57359: in.scanCode = 0x46; return in;  // Scroll Lock
        case 57360: in.scanCode = 0x45; return in;  // Num Lock
        case 57414: return keyFromCodePoint(13, 0, mods);  // keypad Enter
        case 57417: return namedKey(Left, mods);
        case 57418: return namedKey(Right, mods);
        case 57419: return namedKey(Up, mods);
        case 57420: return namedKey(Down, mods);
        case 57421: return namedKey(PgUp, mods);
        case 57422: return namedKey(PgDn, mods);
        case 57423: return namedKey(Home, mods);
        case 57424: return namedKey(End, mods);
        case 57425: return namedKey(Ins, mods);
        case 57426: return namedKey(Del, mods);
        default: break;
    }
    // The string is indexed by distance from 57399: 57409 is index 10, the point. Its 18
    // characters cover the range exactly. They all lie below the functional range, so the call
    // back into keyFromCodePoint cannot come round to here again.
    if (key >= 57399 && key <= 57416) {
        // Keypad digits and operators type their characters.
        static constexpr char keypad[] = "0123456789./*-+\r=,";
        return keyFromCodePoint(static_cast<uint8_t>(keypad[key - 57399]), 0, mods);
    }
    return in;  // other keys of that range (F13 and up, media keys) type nothing
}

}  // namespace

// Builds the key for a Unicode code point, or for a kitty functional number. The argument shifted
// is the character the terminal reports for the key with Shift, 0 when it reports none. Esc,
// Enter, Tab and Backspace come first because their codes under Alt or Ctrl follow no common rule.
// The scan code is set even where no character results.
TerminalInput keyFromCodePoint(uint32_t key, uint32_t shifted, uint8_t mods) {
    TerminalInput in;
    in.mods = mods;
    switch (key) {
        case 27:
            in.scanCode = 0x01;
            if (mods & termmod::Alt) {
                in.code = 0x101;
            } else {
                in.code = in.character = 27;
            }
            return in;
        case 13:
            in.scanCode = 0x1C;
            if (mods & termmod::Alt) {
                in.code = 0x11C;
            } else {
                // Ctrl+Enter gives a line feed, 10, and plain Enter a carriage return, 13.
                in.code = in.character = mods & termmod::Ctrl ? 10 : 13;
            }
            return in;
        case 9: return namedKey(Tab, mods);
        case 8:
        // Terminals send either 8 or 127 for Backspace; both become 8, or 127 with Ctrl.
        case 127:
            in.scanCode = 0x0E;
            if (mods & termmod::Alt) {
                in.code = 0x10E;
            } else {
                in.code = in.character = mods & termmod::Ctrl ? 127 : 8;
            }
            return in;
        default: break;
    }
    // The Unicode private use area, 0xE000 to 0xF8FF, where the kitty protocol numbers its
    // functional keys.
    if (key >= 57344 && key <= 63743) return functionalKey(key, mods);
    uint32_t c = key;
    if (mods & termmod::Shift) {
        // The reported character wins, since it follows the user's layout. Without one, letters
        // alone can be shifted, as their other case is known on any layout.
        if (shifted) c = shifted;
        else if (c >= 'a' && c <= 'z') c = swapCase(c);
    }
    // Applied after Shift, so the two cancel: 'a' with both becomes 'A' and then 'a' again.
    if ((mods & termmod::CapsLock) && isLetter(c)) c = swapCase(c);
    bool needsShift = false;
    // Looked up from key, not c, because the scan code names the physical key whatever it types.
    in.scanCode = scanCodeOf(key, &needsShift);
    // A plain byte such as 'A' arrives without modifiers though its key needs Shift, so Shift is
    // added to the result. The local mods stay as they were, and the tests below still see what
    // the terminal sent.
    if (!(mods & termmod::Shift) && needsShift) in.mods |= termmod::Shift;

    // Tested before Ctrl, so Ctrl+Alt with a letter gives the Alt code. Alt+A is 0x100 + 0x1E =
    // 0x11E; the digits run on from 0x178 for 1 to 0x180 for 9, then 0x181 for 0.
    if (mods & termmod::Alt) {
        // Alt with a letter or a digit is an extended key; with anything else it types the character.
        if (isLetter(c)) {
            in.code = 0x100 + in.scanCode;
            return in;
        }
        if (c >= '1' && c <= '9') {
            in.code = 0x178 + static_cast<int>(c - '1');
            return in;
        }
        if (c == '0' || c == '-' || c == '=') {
            in.code = c == '0' ? 0x181 : c == '-' ? 0x182 : 0x183;
            return in;
        }
    }
    if (mods & termmod::Ctrl) {
        if (isLetter(c)) {
            // The low five bits make the control character: 'c' is 0x63 and 'C' is 0x43, and both
            // give 3.
            in.code = in.character = static_cast<uint8_t>(c & 0x1F);
            return in;
        }
        switch (c) {
            // Ctrl+2 has the extended code 0x103 instead of a character. The digits 2 and 6 and
            // the minus stand beside '@', '^' and '_', which share their keys, so Shift need not
            // be held.
            case ' ': case '@': case '2': in.code = 0x103; return in;
            case '[': in.code = in.character = 0x1B; return in;
            case '\\': in.code = in.character = 0x1C; return in;
            case ']': in.code = in.character = 0x1D; return in;
            case '^': case '6': in.code = in.character = 0x1E; return in;
            case '_': case '-': in.code = in.character = 0x1F; return in;
            // Ctrl with any other key falls through and types its plain character.
            default: break;
        }
    }
    uint8_t ch;
    if (!unicodeToCodePage437(c, ch) || ch == 0) return in;  // no character of the PC's set
    in.code = in.character = ch;
    return in;
}

namespace {

// A plain byte outside any sequence.
TerminalInput byteKey(uint8_t b) {
    TerminalInput in;
    switch (b) {
        case 0x0D: in = keyFromCodePoint(13, 0, 0); break;
        // A line feed is read as Ctrl+Enter, which keeps it apart from the carriage return of
        // Enter.
        case 0x0A: in = keyFromCodePoint(13, 0, termmod::Ctrl); break;
        case 0x09: in = keyFromCodePoint(9, 0, 0); break;
        case 0x08: case 0x7F: in = keyFromCodePoint(127, 0, 0); break;
        case 0x00: in = keyFromCodePoint(' ', 0, termmod::Ctrl); break;
        case 0x1C: in = keyFromCodePoint('\\', 0, termmod::Ctrl); break;
        case 0x1D: in = keyFromCodePoint(']', 0, termmod::Ctrl); break;
        case 0x1E: in = keyFromCodePoint('^', 0, termmod::Ctrl); break;
        case 0x1F: in = keyFromCodePoint('_', 0, termmod::Ctrl); break;
        default:
            if (b < 0x20) in = keyFromCodePoint('a' + b - 1u, 0, termmod::Ctrl);
            else in = keyFromCodePoint(b, 0, 0);
            break;
    }
    return in;
}

// Parameters of a CSI sequence: up to four fields of up to three colon-separated numbers, -1 when empty.
struct CsiParams {
    int field[4][3];
    int fields = 0;
    // The default answers both for a field that was not sent and for one sent empty.
    int get(int f, int s, int dflt) const { return f < fields && field[f][s] >= 0 ? field[f][s] : dflt; }
};

// "1;5:3" gives two fields, the first holding 1, the second 5 and 3. Characters other than digits
// and the two separators are skipped.
CsiParams parseParams(const std::string& p) {
    CsiParams cp;
    for (auto& f : cp.field) f[0] = f[1] = f[2] = -1;
    if (p.empty()) return cp;
    int f = 0, s = 0;
    cp.fields = 1;
    for (char c : p) {
        if (c == ';') {
            // A fifth field ends the parse, which keeps f inside the array.
            if (++f >= 4) break;
            cp.fields = f + 1;
            s = 0;
        } else if (c == ':') {
            if (s < 2) ++s;
        } else if (c >= '0' && c <= '9') {
            int& v = cp.field[f][s];
            if (v < 0) v = 0;
            // Digits beyond the eighth are ignored, so the value stays at or below 99999999 and
            // cannot overflow an int.
            if (v < 10000000) v = v * 10 + (c - '0');
        }
    }
    return cp;
}

// Event types of the kitty protocol: 1 press, 2 repeat, 3 release. An unknown number counts as a
// press.
KeyAction actionOf(int event) {
    return event == 3 ? KeyAction::Release : event == 2 ? KeyAction::Repeat : KeyAction::Press;
}

// Adds a key (or nothing, for a sequence Kestrel does not use) to out.
void emit(std::vector<TerminalInput>& out, TerminalInput in, KeyAction action) {
    in.action = action;
    out.push_back(in);
}

void decodeCsi(const std::string& params, char final, std::vector<TerminalInput>& out) {
    // A private marker in front means an answer from the terminal, not a key. The two replies in
    // use carry their first number in code; others are dropped so that they do not show up as
    // typing.
    if (!params.empty() && (params[0] == '?' || params[0] == '>' || params[0] == '<' || params[0] == '=')) {
        if (params[0] != '?') return;
        TerminalInput reply;
        if (final == 'u') reply.kind = TerminalInput::Kind::KittyFlagsReply;
        else if (final == 'c') reply.kind = TerminalInput::Kind::DeviceAttributesReply;
        else return;
        reply.code = parseParams(params.substr(1)).get(0, 0, 0);
        out.push_back(reply);
        return;
    }
    CsiParams p = parseParams(params);
    // A missing number counts as 1, so CSI A and CSI 1 ; 1 A are the same Up key.
    int number = p.get(0, 0, 1);
    int modParam = p.get(1, 0, 1);
    // The parameter is one more than the modifier bits, so that 1 means none: CSI 1 ; 5 A has bits
    // 4, Ctrl, with Up. A sent 0 is taken as none too.
    uint8_t mods = static_cast<uint8_t>(modParam > 0 ? modParam - 1 : 0);
    KeyAction action = actionOf(p.get(1, 1, 1));
    switch (final) {
        case 'u': {
            if (p.fields == 0) return;  // CSI u alone restores the cursor; no key
            TerminalInput in = keyFromCodePoint(static_cast<uint32_t>(number), static_cast<uint32_t>(p.get(0, 1, 0)), mods);
            in.kittyKey = static_cast<uint32_t>(number);
            // The text the key produced, where the terminal reports it, is what was typed: it
            // covers keyboard layouts and composed characters that the shifted key cannot tell.
            int text = p.get(2, 0, 0);
            uint8_t ch;
            // Only code and character are replaced; the scan code still names the key pressed. CSI
            // 97 ; ; 228 u is the A key typing U+00E4, so the code is 0x84 with scan code 0x1E.
            // Under Ctrl the control code found above has to stand.
            if (text >= 0x20 && !(mods & termmod::Ctrl) && unicodeToCodePage437(static_cast<uint32_t>(text), ch) && ch >= 0x20)
                in.code = in.character = ch;
            emit(out, in, action);
            return;
        }
        case '~': case '$': case '^': case '@': {
            // rxvt puts the modifiers in the final byte instead of a parameter: CSI 3 $ is
            // Shift+Del and CSI 3 ^ is Ctrl+Del.
            if (final == '$') mods |= termmod::Shift;
            if (final == '^') mods |= termmod::Ctrl;
            if (final == '@') mods |= termmod::Ctrl | termmod::Shift;
            // Here the key is the third field: CSI 27 ; 5 ; 9 ~ is Ctrl+Tab, code 0x194.
            if (number == 27 && final == '~') {
                // modifyOtherKeys: CSI 27 ; modifiers ; key ~
                TerminalInput in = keyFromCodePoint(static_cast<uint32_t>(p.get(2, 0, 0)), 0, mods);
                in.kittyKey = static_cast<uint32_t>(p.get(2, 0, 0));
                emit(out, in, KeyAction::Press);
                return;
            }
            Named k;
            switch (number) {
                case 1: case 7: k = Home; break;
                case 2: k = Ins; break;
                case 3: k = Del; break;
                case 4: case 8: k = End; break;
                case 5: k = PgUp; break;
                case 6: k = PgDn; break;
                // The function key numbers have gaps at 16 and 22, so each run has its own base:
                // 15 is F5 and 18 is F7.
                case 11: case 12: case 13: case 14: case 15: k = static_cast<Named>(F1 + number - 11); break;
                case 17: case 18: case 19: case 20: case 21: k = static_cast<Named>(F6 + number - 17); break;
                case 23: k = F11; break;
                case 24: k = F12; break;
                default: return;
            }
            emit(out, namedKey(k, mods), action);
            return;
        }
        default: break;
    }
    Named k;
    switch (final) {
        case 'A': case 'a': k = Up; break;
        case 'B': case 'b': k = Down; break;
        case 'C': case 'c': k = Right; break;
        case 'D': case 'd': k = Left; break;
        case 'H': k = Home; break;
        case 'F': k = End; break;
        case 'P': k = F1; break;
        case 'Q': k = F2; break;
        case 'R':
            // CSI row ; column R is a cursor position report, never F3.
            if (number != 1) return;
            k = F3;
            break;
        case 'S': k = F4; break;
        case 'Z': k = Tab; mods |= termmod::Shift; break;
        default: return;
    }
    if (final >= 'a' && final <= 'd') mods |= termmod::Shift;  // rxvt's Shift-arrows
    emit(out, namedKey(k, mods), action);
}

void decodeSs3(const std::string& params, char final, std::vector<TerminalInput>& out) {
    CsiParams p = parseParams(params);
    // The modifier may come alone or after a 1: both Esc O 5 P and Esc O 1 ; 5 P are Ctrl+F1.
    int modParam = p.fields >= 2 ? p.get(1, 0, 1) : p.get(0, 0, 1);
    uint8_t mods = static_cast<uint8_t>(modParam > 0 ? modParam - 1 : 0);
    Named k;
    switch (final) {
        case 'P': k = F1; break;
        case 'Q': k = F2; break;
        case 'R': k = F3; break;
        case 'S': k = F4; break;
        case 'A': k = Up; break;
        case 'B': k = Down; break;
        case 'C': k = Right; break;
        case 'D': k = Left; break;
        case 'a': k = Up; mods |= termmod::Ctrl; break;  // rxvt's Ctrl-arrows
        case 'b': k = Down; mods |= termmod::Ctrl; break;
        case 'c': k = Right; mods |= termmod::Ctrl; break;
        case 'd': k = Left; mods |= termmod::Ctrl; break;
        case 'H': k = Home; break;
        case 'F': k = End; break;
        case 'M': emit(out, keyFromCodePoint(13, 0, mods), KeyAction::Press); return;
        default:
            // The application keypad: j-y type * + , - . / 0-9, X types =.
            if (final >= 'j' && final <= 'y') {
                // The string follows the letters from j to y: p is index 6, the digit 0.
                emit(out, keyFromCodePoint(static_cast<uint8_t>("*+,-./0123456789"[final - 'j']), 0, mods), KeyAction::Press);
            } else if (final == 'X') {
                emit(out, keyFromCodePoint('=', 0, mods), KeyAction::Press);
            }
            return;
    }
    emit(out, namedKey(k, mods), KeyAction::Press);
}

// Limits how long an unfinished sequence can hold back the input behind it, counted from its Esc.
constexpr size_t maxSequence = 64;

// Decodes one input starting at s[i]; returns the bytes it took, or 0 when it is incomplete.
size_t decodeOne(const std::string& s, size_t i, std::vector<TerminalInput>& out) {
    size_t n = s.size();
    uint8_t b = static_cast<uint8_t>(s[i]);
    if (b == esc) {
        // A lone Esc may be the key or the start of a sequence still on its way. It waits for the
        // next byte or for expire.
        if (i + 1 >= n) return 0;
        uint8_t c = static_cast<uint8_t>(s[i + 1]);
        // Kestrel has no Alt bindings: Esc before anything but a sequence (a plain character, a
        // second Esc, Enter, ...) is Esc and then that key, as when pasted or typed fast.
        if (c != '[' && c != 'O') {
            emit(out, keyFromCodePoint(27, 0, 0), KeyAction::Press);
            // Takes the Esc alone; the next call decodes what follows as input of its own.
            return 1;
        }
        size_t j = i + 2;
        std::string params;
        // Gathers parameter bytes up to the final byte, which tells what the sequence means.
        while (j < n && j - i < maxSequence) {
            uint8_t d = static_cast<uint8_t>(s[j]);
            if (d >= 0x30 && d <= 0x3F) {
                params.push_back(static_cast<char>(d));
                ++j;
                continue;
            }
            // '$' lies in the range of intermediate bytes but is a final byte in rxvt's Shift
            // sequences, so it must end the loop.
            if (d >= 0x20 && d <= 0x2F && d != '$') {
                ++j;  // intermediate bytes: no key sequence uses them
                continue;
            }
            break;
        }
        // Checked before the test for incomplete input, or a sequence already too long would go on
        // waiting for more.
        if (j - i >= maxSequence) return j - i;  // garbage: dropped
        if (j >= n) return 0;
        uint8_t final = static_cast<uint8_t>(s[j]);
        if (final < 0x20 || final > 0x7E) {
            // Not a sequence after all: Esc, then the rest as typed.
            emit(out, keyFromCodePoint(27, 0, 0), KeyAction::Press);
            return 1;
        }
        if (c == 'O') {
            decodeSs3(params, static_cast<char>(final), out);
            return j + 1 - i;
        }
        // The second '[' looks like a final byte but has one more letter after it. Other letters
        // are consumed too, so they are not typed.
        if (final == '[' && params.empty()) {
            // The Linux console's F1-F5: Esc [ [ A to Esc [ [ E.
            if (j + 1 >= n) return 0;
            uint8_t k = static_cast<uint8_t>(s[j + 1]);
            if (k >= 'A' && k <= 'E') emit(out, namedKey(static_cast<Named>(F1 + (k - 'A')), 0), KeyAction::Press);
            return j + 2 - i;
        }
        decodeCsi(params, static_cast<char>(final), out);
        return j + 1 - i;
    }
    if (b < 0x80) {
        out.push_back(byteKey(b));
        return 1;
    }
    // UTF-8.
    size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (length == 1 || b >= 0xF8) return 1;  // a stray continuation byte: dropped
    // The character may be cut by the end of the read, so it waits. If a byte already here cannot
    // continue it, waiting is no use and the lead byte is dropped.
    if (i + length > n) {
        for (size_t k = i + 1; k < n; ++k)
            if ((static_cast<uint8_t>(s[k]) & 0xC0) != 0x80) return 1;
        return 0;
    }
    // The mask keeps the lead byte's payload, five bits for two bytes: 0xC3 0xA9 gives 3, then 3
    // << 6 | 0x29 = 0xE9.
    char32_t u = b & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        uint8_t cb = static_cast<uint8_t>(s[i + k]);
        // Only the lead byte is dropped, so the byte that broke the character is decoded afresh.
        if ((cb & 0xC0) != 0x80) return 1;
        u = u << 6 | (cb & 0x3F);
    }
    TerminalInput in = keyFromCodePoint(u, 0, 0);
    // A character that gives no key code is left out, but its bytes still count as used.
    if (in.code >= 0) out.push_back(in);
    return length;
}

}  // namespace

void KeyDecoder::feed(const uint8_t* data, size_t length, uint64_t nowMs, std::vector<TerminalInput>& out) {
    if (length == 0) return;
    // The wait is timed from the first byte held. If '[' follows a pending Esc and the sequence is
    // still incomplete, the earlier time stands.
    if (pending.empty()) pendingSince = nowMs;
    pending.append(reinterpret_cast<const char*>(data), length);
    size_t i = 0;
    while (i < pending.size()) {
        size_t used = decodeOne(pending, i, out);
        if (used == 0) break;
        i += used;
    }
    pending.erase(0, i);
    // Something was decoded, so what remains came with this read and its wait starts now.
    if (i > 0) pendingSince = nowMs;
}

// Gives up on input that stayed incomplete for escTimeoutMs. A lone Esc becomes the Esc key; after
// a longer start such as Esc [ 1, the bytes behind the Esc are typed as '[' and '1'.
void KeyDecoder::expire(uint64_t nowMs, std::vector<TerminalInput>& out) {
    if (pending.empty() || nowMs < pendingSince + escTimeoutMs) return;
    std::string rest;
    // Empties pending before the call to feed below, which would otherwise append to the same
    // bytes and find the sequence incomplete again.
    rest.swap(pending);
    if (static_cast<uint8_t>(rest[0]) != esc) return;  // a cut UTF-8 character
    out.push_back(keyFromCodePoint(27, 0, 0));
    if (rest.size() > 1) feed(reinterpret_cast<const uint8_t*>(rest.data()) + 1, rest.size() - 1, nowMs, out);
}

}  // namespace kestrel
