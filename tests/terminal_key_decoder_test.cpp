// The terminal key decoder: byte sequences of xterm, tmux, rxvt, the Linux console and the kitty
// keyboard protocol in, PC keys out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal_key_decoder.h"
#include "shell/platform.h"

namespace kestrel {
namespace {

// Most tests pass bytes through decode, which gives them to a fresh KeyDecoder as one read and
// then moves the clock on by a second, so that nothing stays waiting. codes reduces that result to
// key codes for tests that care only about what was typed. Two tables drive the parameterized
// tests: one for classic terminal sequences, one for kitty events with all their fields. Tests of
// timing and split reads call feed and expire themselves, with times they choose, so no test has
// to sleep.
std::vector<TerminalInput> decode(const std::string& bytes, uint64_t now = 1000) {
    KeyDecoder decoder;
    std::vector<TerminalInput> out;
    decoder.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), now, out);
    decoder.expire(now + 1000, out);  // a waiting Esc is taken as typed
    return out;
}

// Replies and key releases are left out, while repeats count like presses. An empty result
// therefore means that no key was typed, not that the decoder put out nothing.
std::vector<int> codes(const std::string& bytes) {
    std::vector<int> result;
    for (const TerminalInput& in : decode(bytes))
        if (in.kind == TerminalInput::Kind::Key && in.action != KeyAction::Release) result.push_back(in.code);
    return result;
}

struct SequenceCase {
    const char* name;
    // A std::string rather than a C string, because the Ctrl-@ case is a single zero byte, at
    // which a C string would end.
    std::string bytes;
    int code;
};

class KeySequence : public testing::TestWithParam<SequenceCase> {};

TEST_P(KeySequence, DecodesToPcKey) {
    // Comparing with a one-element vector also catches extra keys, such as the tail of a sequence
    // that comes out as typed letters.
    const SequenceCase& c = GetParam();
    EXPECT_EQ(codes(c.bytes), std::vector<int>{c.code}) << c.name;
}

// Combinations without a key name are written as 0x100 plus the BIOS extended code: Shift-F1 is
// 0x54 there, so 0x154 here, and Ctrl-Left is 0x73, so 0x173. In xterm's form the modifier
// parameter is 1 plus Shift 1, Alt 2 and Ctrl 4, so "1;5C" is Ctrl-Right and "24;3~" is Alt-F12.
// Shift-Up has no code of its own and gives the plain Up.
const SequenceCase sequenceCases[] = {
    // xterm and tmux
    {"F1 ss3", "\x1bOP", key::F1}, {"F2 ss3", "\x1bOQ", key::F2},
    {"F3 ss3", "\x1bOR", key::F3}, {"F4 ss3", "\x1bOS", key::F4},
    {"F5", "\x1b[15~", key::F5}, {"F6", "\x1b[17~", key::F6}, {"F7", "\x1b[18~", key::F7},
    {"F8", "\x1b[19~", key::F8}, {"F9", "\x1b[20~", key::F9}, {"F10", "\x1b[21~", key::F10},
    {"F11", "\x1b[23~", key::F11}, {"F12", "\x1b[24~", key::F12},
    {"Up", "\x1b[A", key::Up}, {"Down", "\x1b[B", key::Down},
    {"Right", "\x1b[C", key::Right}, {"Left", "\x1b[D", key::Left},
    {"Up application", "\x1bOA", key::Up}, {"Left application", "\x1bOD", key::Left},
    {"Home tmux", "\x1b[1~", key::Home}, {"End tmux", "\x1b[4~", key::End},
    {"Home xterm", "\x1b[H", key::Home}, {"End xterm", "\x1b[F", key::End},
    {"Home application", "\x1bOH", key::Home}, {"End application", "\x1bOF", key::End},
    {"Ins", "\x1b[2~", key::Ins}, {"Del", "\x1b[3~", key::Del},
    {"PgUp", "\x1b[5~", key::PgUp}, {"PgDn", "\x1b[6~", key::PgDn},
    {"Tab", "\t", key::Tab}, {"Shift-Tab", "\x1b[Z", 0x10F},
    {"Enter", "\r", key::Enter}, {"Ctrl-Enter", "\n", 10},
    {"Backspace DEL", "\x7f", key::Backspace}, {"Backspace BS", "\x08", key::Backspace},
    {"Ctrl-C", "\x03", 3}, {"Ctrl-@", std::string(1, '\0'), 0x103},
    {"letter", "a", 'a'}, {"capital", "Z", 'Z'}, {"digit", "7", '7'}, {"blank", " ", ' '},
    // rxvt
    {"F1 rxvt", "\x1b[11~", key::F1}, {"F4 rxvt", "\x1b[14~", key::F4},
    {"Home rxvt", "\x1b[7~", key::Home}, {"End rxvt", "\x1b[8~", key::End},
    {"Shift-Up rxvt", "\x1b[a", key::Up}, {"Ctrl-Left rxvt", "\x1bOd", 0x173},
    {"Ctrl-Ins rxvt", "\x1b[2^", 0x192},
    // The Linux console
    {"F1 linux", "\x1b[[A", key::F1}, {"F5 linux", "\x1b[[E", key::F5},
    // Modified keys
    {"Shift-F1", "\x1b[1;2P", 0x154}, {"Ctrl-F5", "\x1b[15;5~", 0x162}, {"Alt-F12", "\x1b[24;3~", 0x18C},
    {"Ctrl-Right", "\x1b[1;5C", 0x174}, {"Ctrl-Home", "\x1b[1;5H", 0x177}, {"Shift-Up", "\x1b[1;2A", key::Up},
    // Ctrl-Tab with extended keys and modifyOtherKeys
    {"Ctrl-Tab CSI u", "\x1b[9;5u", key::CtrlTab}, {"Ctrl-Tab modifyOtherKeys", "\x1b[27;5;9~", key::CtrlTab},
    {"Shift-Esc CSI u", "\x1b[27;2u", key::Esc},
    // Code page 437 from UTF-8
    {"e acute", "\xc3\xa9", 0x82}, {"pound", "\xc2\xa3", 0x9C}, {"box corner", "\xe2\x94\x8c", 0xDA},
};

// Runs the test once for each row, so one failing sequence does not hide the others.
INSTANTIATE_TEST_SUITE_P(Terminals, KeySequence, testing::ValuesIn(sequenceCases));

TEST(KeyDecoder, SeveralSequencesInOneReadAreAllDecoded) {
    // Each sequence must stop at its final byte: after the "~" of Ins, the a and b are typed
    // letters again.
    EXPECT_EQ(codes("\x1bOR\x1b[2~ab\x1b[D\r"), (std::vector<int>{key::F3, key::Ins, 'a', 'b', key::Left, key::Enter}));
}

// Pasted text, fast typing or a link that batches bytes put Esc and the next key into one read:
// there is no Alt to make of them, so both keys count.
TEST(KeyDecoder, EscBeforeAnythingButASequenceIsEscThenThatKey) {
    // The literals are split after \x1b because a hex escape takes in every hex digit that
    // follows: "\x1bca" would be read as one oversized character. In the case of two Escs, the
    // second is still waiting after the read and comes out only through the expire call in decode.
    const std::vector<std::pair<std::string, std::vector<int>>> cases = {
        {"\x1b" "calc", {key::Esc, 'c', 'a', 'l', 'c'}},
        {"\x1b" "1", {key::Esc, '1'}},
        {"\x1b\r", {key::Esc, key::Enter}},
        {"\x1b\x7f", {key::Esc, key::Backspace}},
        {"\x1b\x1b", {key::Esc, key::Esc}},
        {"\x1b\x1b[A", {key::Esc, key::Up}},
        {"\x1b\xc3\xa9", {key::Esc, 0x82}},
    };
    // PrintToString shows the control bytes as escapes, so a failure message does not send raw
    // sequences to the terminal.
    for (const auto& [bytes, expected] : cases) EXPECT_EQ(codes(bytes), expected) << testing::PrintToString(bytes);
}

TEST(KeyDecoder, UnknownSequencesAndRepliesTypeNothing) {
    // Such a sequence has to vanish whole; if only its start were dropped, the digits and the "~"
    // would turn up as typed keys.
    EXPECT_TRUE(codes("\x1b[99~").empty());
    EXPECT_TRUE(codes("\x1b[200~").empty());
    // R is also the final letter of F3 in the form ESC O R, so the final letter alone does not
    // make a key.
    EXPECT_TRUE(codes("\x1b[12;40R").empty());  // a cursor position report
    EXPECT_TRUE(codes("\xe2\x82\xac").empty());  // the euro sign: not in code page 437
    EXPECT_EQ(codes("\x80x"), std::vector<int>{'x'});  // a stray UTF-8 continuation byte is dropped
}

TEST(KeyDecoder, LoneEscWaitsForItsTimeout) {
    KeyDecoder decoder;
    std::vector<TerminalInput> out;
    const uint8_t e = 0x1B;
    decoder.feed(&e, 1, 1000, out);
    EXPECT_TRUE(out.empty());
    // The deadline is an absolute time on the caller's clock, counted from the read that brought
    // the Esc.
    EXPECT_EQ(decoder.deadline(), 1000 + KeyDecoder::escTimeoutMs);
    // The limit is inclusive: one millisecond earlier nothing comes out, at the deadline itself
    // the Esc does.
    decoder.expire(1000 + KeyDecoder::escTimeoutMs - 1, out);
    EXPECT_TRUE(out.empty());
    decoder.expire(1000 + KeyDecoder::escTimeoutMs, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].code, key::Esc);
    EXPECT_EQ(out[0].scanCode, 0x01);
    // Zero means that nothing is waiting.
    EXPECT_EQ(decoder.deadline(), 0u);
}

TEST(KeyDecoder, SequenceSplitAcrossReadsIsJoined) {
    KeyDecoder decoder;
    std::vector<TerminalInput> out;
    decoder.feed(reinterpret_cast<const uint8_t*>("\x1b["), 2, 1000, out);
    // The cut falls inside the number 15, so the decoder has to keep the digits read so far as
    // well as the fact that a sequence has begun.
    decoder.feed(reinterpret_cast<const uint8_t*>("1"), 1, 1010, out);
    EXPECT_TRUE(out.empty());
    decoder.feed(reinterpret_cast<const uint8_t*>("5~"), 2, 1020, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].code, key::F5);
}

TEST(KeyDecoder, TimedOutPrefixIsEscThenTypedBytes) {
    KeyDecoder decoder;
    std::vector<TerminalInput> out;
    decoder.feed(reinterpret_cast<const uint8_t*>("\x1b[1"), 3, 1000, out);
    // After 100 ms without a final byte, the three waiting bytes are given out as three keys
    // instead of being lost.
    decoder.expire(1100, out);
    std::vector<int> got;
    for (const TerminalInput& in : out) got.push_back(in.code);
    EXPECT_EQ(got, (std::vector<int>{key::Esc, '[', '1'}));
}

TEST(KeyDecoder, RawScanCodesAndCharactersForRunTimeEvents) {
    std::vector<TerminalInput> f1 = decode("\x1bOP");
    ASSERT_EQ(f1.size(), 1u);
    EXPECT_EQ(f1[0].scanCode, 0x3B);
    // A key that types no character has 0 here; its code and scan code still identify it.
    EXPECT_EQ(f1[0].character, 0);
    std::vector<TerminalInput> f11 = decode("\x1b[23~");
    EXPECT_EQ(f11[0].scanCode, 0x57);  // the BIOS code 0x85 is not the scan code
    std::vector<TerminalInput> a = decode("A");
    EXPECT_EQ(a[0].scanCode, 0x1E);
    EXPECT_EQ(a[0].character, 'A');
    // The byte alone carries no modifier, so Shift is deduced from the capital letter.
    EXPECT_EQ(a[0].mods, termmod::Shift);
    std::vector<TerminalInput> enter = decode("\r");
    EXPECT_EQ(enter[0].scanCode, 0x1C);
    EXPECT_EQ(enter[0].character, 13);
}

TEST(KeyDecoder, TerminalRepliesAreToldApartFromKeys) {
    // Both replies begin with CSI ? and are told apart by the final letter, u or c. For the first,
    // code carries the reported number, 15. They arrive in one read, so the end of one must not
    // swallow the start of the other.
    std::vector<TerminalInput> out = decode("\x1b[?15u\x1b[?62;22c");
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].kind, TerminalInput::Kind::KittyFlagsReply);
    EXPECT_EQ(out[0].code, 15);
    EXPECT_EQ(out[1].kind, TerminalInput::Kind::DeviceAttributesReply);
}

// The kitty keyboard protocol: CSI code[:shifted[:base]] ; mods[:event] u and the functional finals.
struct KittyCase {
    const char* name;
    std::string bytes;
    KeyAction action;
    // The PC key code, or -1 for a modifier key pressed alone, which types nothing but still has a
    // scan code.
    int code;
    // The physical PC key, unchanged by Shift: 'a' and 'A' are both 0x1E. It is 0 for é sent as a
    // key of its own.
    uint8_t scanCode;
    uint8_t character;
    // The modifiers held after the event: pressing a Shift key already includes Shift, releasing
    // it no longer does.
    uint8_t mods;
    // The unshifted key number from the sequence, so shifted 1 keeps 49 although its code is '!'.
    // Sequences that end in a letter other than u, or in "~", give 0.
    uint32_t kittyKey;
};

class KittyEvent : public testing::TestWithParam<KittyCase> {};

TEST_P(KittyEvent, Parses) {
    const KittyCase& c = GetParam();
    // decode is used here instead of codes, because releases have to be seen and each field is
    // checked.
    std::vector<TerminalInput> out = decode(c.bytes);
    ASSERT_EQ(out.size(), 1u) << c.name;
    const TerminalInput& in = out[0];
    EXPECT_EQ(in.kind, TerminalInput::Kind::Key) << c.name;
    EXPECT_EQ(in.action, c.action) << c.name;
    EXPECT_EQ(in.code, c.code) << c.name;
    EXPECT_EQ(in.scanCode, c.scanCode) << c.name;
    EXPECT_EQ(in.character, c.character) << c.name;
    EXPECT_EQ(in.mods, c.mods) << c.name;
    EXPECT_EQ(in.kittyKey, c.kittyKey) << c.name;
}

// The second parameter is 1 plus the modifier bits: 5 is Ctrl (4), 65 is Caps Lock (64). After its
// colon comes the event: 1 press, 2 repeat, 3 release, and a press if absent. A third parameter is
// the text typed, and it wins over the key: 113 with text 64 gives '@', not 'q'. With Ctrl held
// the text does not count, so 99;5;99 stays 3. Caps Lock makes a capital even when no shifted code
// is sent.
const KittyCase kittyCases[] = {
    {"a press", "\x1b[97u", KeyAction::Press, 'a', 0x1E, 'a', 0, 97},
    {"a press explicit", "\x1b[97;1:1u", KeyAction::Press, 'a', 0x1E, 'a', 0, 97},
    {"a repeat", "\x1b[97;1:2u", KeyAction::Repeat, 'a', 0x1E, 'a', 0, 97},
    {"a release", "\x1b[97;1:3u", KeyAction::Release, 'a', 0x1E, 'a', 0, 97},
    {"shifted a", "\x1b[97:65;2u", KeyAction::Press, 'A', 0x1E, 'A', termmod::Shift, 97},
    {"shifted 1", "\x1b[49:33;2u", KeyAction::Press, '!', 0x02, '!', termmod::Shift, 49},
    {"caps lock a", "\x1b[97;65u", KeyAction::Press, 'A', 0x1E, 'A', termmod::CapsLock, 97},
    {"ctrl c", "\x1b[99;5u", KeyAction::Press, 3, 0x2E, 3, termmod::Ctrl, 99},
    {"esc", "\x1b[27u", KeyAction::Press, key::Esc, 0x01, 27, 0, 27},
    {"shift esc", "\x1b[27;2u", KeyAction::Press, key::Esc, 0x01, 27, termmod::Shift, 27},
    {"enter release", "\x1b[13;1:3u", KeyAction::Release, key::Enter, 0x1C, 13, 0, 13},
    {"backspace", "\x1b[127u", KeyAction::Press, key::Backspace, 0x0E, 8, 0, 127},
    {"tab", "\x1b[9u", KeyAction::Press, key::Tab, 0x0F, 9, 0, 9},
    {"ctrl tab", "\x1b[9;5u", KeyAction::Press, key::CtrlTab, 0x0F, 0, termmod::Ctrl, 9},
    {"right shift press", "\x1b[57447;2u", KeyAction::Press, -1, 0x36, 0, termmod::Shift, kittykey::RightShift},
    {"right shift release", "\x1b[57447;1:3u", KeyAction::Release, -1, 0x36, 0, 0, kittykey::RightShift},
    {"left shift press", "\x1b[57441;2u", KeyAction::Press, -1, 0x2A, 0, termmod::Shift, kittykey::LeftShift},
    {"F1 press", "\x1b[P", KeyAction::Press, key::F1, 0x3B, 0, 0, 0},
    {"F1 release", "\x1b[1;1:3P", KeyAction::Release, key::F1, 0x3B, 0, 0, 0},
    {"F3 press", "\x1b[13~", KeyAction::Press, key::F3, 0x3D, 0, 0, 0},
    {"F3 repeat", "\x1b[13;1:2~", KeyAction::Repeat, key::F3, 0x3D, 0, 0, 0},
    {"F10 release", "\x1b[21;1:3~", KeyAction::Release, key::F10, 0x44, 0, 0, 0},
    {"up release", "\x1b[1;1:3A", KeyAction::Release, key::Up, 0x48, 0, 0, 0},
    {"keypad 7", "\x1b[57406u", KeyAction::Press, '7', 0x08, '7', 0, 57406},
    {"keypad enter", "\x1b[57414u", KeyAction::Press, key::Enter, 0x1C, 13, 0, 57414},
    {"e acute", "\x1b[233u", KeyAction::Press, 0x82, 0, 0x82, 0, 233},
    {"text of AltGr q", "\x1b[113;1;64u", KeyAction::Press, '@', 0x10, '@', 0, 113},
    {"text of shifted 2", "\x1b[50:34;2;34u", KeyAction::Press, '"', 0x03, '"', termmod::Shift, 50},
    {"ctrl c with text ignored", "\x1b[99;5;99u", KeyAction::Press, 3, 0x2E, 3, termmod::Ctrl, 99},
};

INSTANTIATE_TEST_SUITE_P(Protocol, KittyEvent, testing::ValuesIn(kittyCases));

}  // namespace
}  // namespace kestrel
