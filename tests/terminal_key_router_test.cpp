// Run-time key events from terminal keys: releases synthesised from auto-repeat timing (with an
// injected clock), Ctrl-C as the stop request, and kitty presses and releases with right Shift.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/terminal_key_router.h"

namespace kestrel {
namespace {

// Feeds raw terminal byte strings through the decoder and the router and compares what comes out
// with the expected key events or line-editor keys. type decodes a string at a chosen millisecond
// and routes the results, which land in the event queue during a run and in the key deque between
// runs. setRunning, and setReportsReleases for kitty input, therefore have to be called before
// type. drained empties the queue, so a comparison covers just what happened since the previous
// one. Time moves only through the numbers given to type and expire.
struct Ev {
    uint8_t scanCode;
    uint8_t character;
    uint8_t shiftState;
    bool operator==(const Ev&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Ev& e) {
    return os << "{scan " << std::hex << int(e.scanCode) << " char " << int(e.character) << " shift " << int(e.shiftState) << "}";
}

struct RouterFixture : testing::Test {
    KeyDecoder decoder;
    KeyRouter router;
    std::deque<int> keys;
    EventQueue events;

    void type(const std::string& bytes, uint64_t now) {
        std::vector<TerminalInput> out;
        decoder.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), now, out);
        for (const TerminalInput& in : out) router.route(in, now, keys, events);
    }
    std::vector<Ev> drained() {
        // The buffer has room for a full queue, so one drain call is enough and nothing carries
        // over into the next comparison.
        PlatformEvent buf[EventQueue::capacity];
        int n = events.drain(buf, EventQueue::capacity);
        std::vector<Ev> result;
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(buf[i].kind, PlatformEvent::Kind::Key);
            result.push_back(Ev{buf[i].scanCode, buf[i].character, buf[i].shiftState});
        }
        return result;
    }
};

using SynthesisedRelease = RouterFixture;

TEST_F(SynthesisedRelease, SinglePressIsReleasedAfterTheFirstHold) {
    router.setRunning(true);
    type("\x1bOP", 0);
    // F1 has scan code 0x3B and no character. Its release is the same code with bit 7 set: 0x3B +
    // 0x80 = 0xBB.
    EXPECT_EQ(drained(), (std::vector<Ev>{{0x3B, 0, 0}}));
    EXPECT_EQ(router.deadline(), ReleaseTimer::firstHoldMs);
    router.expire(ReleaseTimer::firstHoldMs - 1, events);
    EXPECT_TRUE(drained().empty());
    router.expire(ReleaseTimer::firstHoldMs, events);
    EXPECT_EQ(drained(), (std::vector<Ev>{{0xBB, 0, 0}}));
    // A deadline of 0 means that no release is outstanding.
    EXPECT_EQ(router.deadline(), 0u);
}

TEST_F(SynthesisedRelease, HeldKeyIsReleasedShortlyAfterItsLastRepeat) {
    router.setRunning(true);
    type("\x1b[15~", 0);  // F5, then auto-repeat after 500 ms every 33 ms
    // Repeats come at 500, 533, 566, 599 and 632 ms, which with the first press makes the six
    // events expected below. type runs before expire, so a repeat renews the hold before the
    // deadline is checked.
    for (uint64_t t = 500; t <= 632; t += 33) {
        type("\x1b[15~", t);
        router.expire(t, events);
    }
    // Five repeats: each a press, as a PC keyboard repeats its make code; no release between.
    EXPECT_EQ(drained(), std::vector<Ev>(6, Ev{0x3F, 0, 0}));
    router.expire(632 + ReleaseTimer::repeatHoldMs - 1, events);
    EXPECT_TRUE(drained().empty());
    router.expire(632 + ReleaseTimer::repeatHoldMs, events);
    EXPECT_EQ(drained(), (std::vector<Ev>{{0xBF, 0, 0}}));
}

TEST_F(SynthesisedRelease, KeysAreReleasedEachOnItsOwnTime) {
    router.setRunning(true);
    type("\x1bOP", 0);
    type("\x1bOQ", 300);
    router.expire(ReleaseTimer::firstHoldMs, events);
    // Pressing F2 at 300 ms neither releases F1 early nor extends its hold; F2 follows 300 ms
    // later as 0xBC.
    EXPECT_EQ(drained(), (std::vector<Ev>{{0x3B, 0, 0}, {0x3C, 0, 0}, {0xBB, 0, 0}}));
    router.expire(300 + ReleaseTimer::firstHoldMs, events);
    EXPECT_EQ(drained(), (std::vector<Ev>{{0xBC, 0, 0}}));
}

TEST_F(SynthesisedRelease, EndOfRunForgetsHeldKeys) {
    router.setRunning(true);
    type("\x1bOP", 0);
    router.setRunning(false);
    router.expire(10000, events);
    // Just the press made during the run is left: a key still held when the run ends gets no
    // release, however late expire is called.
    EXPECT_EQ(drained(), (std::vector<Ev>{{0x3B, 0, 0}}));
}

TEST_F(RouterFixture, BetweenRunsKeysWaitForTheLineEditor) {
    type("ab\x1bOR\x03", 0);
    // Without a run Ctrl-C is the plain key 3, and F3 is 0x100 plus its scan code 0x3D.
    EXPECT_EQ(keys, (std::deque<int>{'a', 'b', 0x13D, 3}));
    EXPECT_FALSE(events.pending());
}

TEST_F(RouterFixture, CtrlCStopsARunAndCharactersArePressedAndReleased) {
    router.setRunning(true);
    // The literal is split because "\x03A" would be read as the single hex escape 0x3A.
    type("\x03" "A", 0);
    EXPECT_TRUE(events.takeStop());
    // A character gets its release at once, without expire. The left Shift is inferred from the
    // capital letter, as no Shift key was received.
    EXPECT_EQ(drained(), (std::vector<Ev>{{0x1E, 'A', shift::Left}, {0x9E, 0, shift::Left}}));
    EXPECT_TRUE(keys.empty());  // a key consumed by the run never reaches the line editor
}

using KittyRouting = RouterFixture;

TEST_F(KittyRouting, RightShiftWithEscIsTheStopRequest) {
    router.setReportsReleases(true);
    router.setRunning(true);
    // Code 57447 is the right Shift, 27 is Esc, modifier 2 means Shift, and ":3" marks a release.
    // The Esc press turns into the stop request and is not queued, but its release 0x81 still is.
    type("\x1b[57447;2u\x1b[27;2u\x1b[27;2:3u\x1b[57447;1:3u", 0);
    EXPECT_TRUE(events.takeStop());
    EXPECT_EQ(drained(), (std::vector<Ev>{{0x36, 0, shift::Right}, {0x81, 0, shift::Right}, {0xB6, 0, 0}}));
    // With the left Shift it is an ordinary Esc.
    type("\x1b[57441;2u\x1b[27;2u", 0);
    EXPECT_FALSE(events.takeStop());
    EXPECT_EQ(drained(), (std::vector<Ev>{{0x2A, 0, shift::Left}, {0x01, 27, shift::Left}}));
}

TEST_F(KittyRouting, ShiftWhoseReleaseWasLostIsForgottenAtTheNextKey) {
    router.setReportsReleases(true);
    router.setRunning(true);
    // The h arrives without a Shift modifier, which overrides the remembered right Shift. The Esc
    // after it is thus an ordinary key and no stop request.
    type("\x1b[57447;2u\x1b[104u\x1b[27u", 0);
    EXPECT_EQ(drained(), (std::vector<Ev>{{0x36, 0, shift::Right}, {0x23, 'h', 0}, {0x01, 27, 0}}));
}

TEST_F(KittyRouting, RealPressRepeatAndReleaseArePassedOn) {
    router.setReportsReleases(true);
    router.setRunning(true);
    // ":2" marks a repeat, which is passed on as another press with the same scan code.
    type("\x1b[P\x1b[1;1:2P\x1b[1;1:3P\x1b[104u\x1b[104;1:3u", 0);
    EXPECT_EQ(drained(), (std::vector<Ev>{{0x3B, 0, 0}, {0x3B, 0, 0}, {0xBB, 0, 0}, {0x23, 'h', 0}, {0xA3, 0, 0}}));
    router.expire(100000, events);
    EXPECT_TRUE(drained().empty());  // nothing is synthesised
    type("\x1b[99;5u", 0);
    EXPECT_EQ(drained(), (std::vector<Ev>{{0x2E, 3, shift::Ctrl}}));  // Ctrl-C is a typed character here
}

TEST_F(KittyRouting, ReleasesAndShiftKeysDoNotReachTheLineEditor) {
    router.setReportsReleases(true);
    // "97:65" carries the shifted character 65 beside the base key 97, so the line editor gets
    // 'A'.
    type("\x1b[57447;2u\x1b[97:65;2u\x1b[97;2:3u\x1b[57447;1:3u\x1b[9;5u", 0);
    EXPECT_EQ(keys, (std::deque<int>{'A', key::CtrlTab}));
}

}  // namespace
}  // namespace kestrel
