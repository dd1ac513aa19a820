// A Platform without a display or keyboard: cells live in memory and are read back by tests,
// keys and lines come from scripted queues, and the tick clock is virtual, advanced by the test.
#pragma once

#include <deque>
#include <string>

#include "shell/platform.h"

namespace kestrel {

class HeadlessPlatform : public Platform {
public:
    // Line input (the default) feeds whole command lines as batch mode does; key input runs the
    // console's own line editor on the scripted keys.
    enum class Input { Lines, Keys };
    explicit HeadlessPlatform(Input input = Input::Lines) : input(input) {}

    // --- Scripting.
    void queueLine(std::string line) { lines.push_back(std::move(line)); }
    void queueKey(int code) { keys.push_back(code); }
    void queueKeys(const std::string& text) { for (unsigned char c : text) keys.push_back(c); }
    // Queues a run-time key event (press, or release when release is set) for the next run.
    void queueKeyEvent(uint8_t scanCode, uint8_t character, uint8_t shiftState, bool release = false);
    // Advances the virtual clock by n ticks (and the host time by as long) and queues one tick event
    // for each.
    void advanceTicks(uint32_t n);
    void setTickCount(uint32_t ticks) { virtualTicks = ticks; }
    // The virtual host clock moves only when the program sleeps, and by this much at every
    // reading: a host that spends that long between two readings.
    void setHostMicroseconds(uint64_t micros) { virtualMicros = micros; }
    uint64_t microsecondsPerReading = 0;
    uint64_t sleptMicroseconds = 0;  // the sum of every sleep
    void allowMode(ScreenMode mode, bool allowed);

    // Everything the console printed to the screen, in order.
    const std::string& transcript() const { return text; }
    void clearTranscript() { text.clear(); }
    // The text of one screen row (trailing blanks kept).
    std::string rowText(int row) const;

    // --- Platform.
    bool offersMode(ScreenMode mode) const override;
    int pollKey() override;
    int readKey() override;
    bool linesMode() const override { return input == Input::Lines; }
    InputLine readInputLine(char* buf, size_t cap) override;
    void mirrorText(const char* t, size_t length) override { text.append(t, length); }
    uint32_t tickCount() override { return virtualTicks; }
    uint64_t hostMicroseconds() override { return virtualMicros += microsecondsPerReading; }
    void sleepMicroseconds(uint64_t micros) override {
        virtualMicros += micros;
        sleptMicroseconds += micros;
    }

    // When no scripted key is left, readKey answers with this key (Enter, like batch mode), or
    // with key::EndOfInput when it is set so.
    int keyWhenEmpty = key::Enter;

private:
    Input input;
    std::deque<std::string> lines;
    std::deque<int> keys;
    std::string text;
    uint32_t virtualTicks = 0;
    uint64_t virtualMicros = 0;
    bool allow80x50 = false;
    bool allow132x50 = false;
    bool allow80x25 = true;  // false: a display of 24 rows
};

}  // namespace kestrel
