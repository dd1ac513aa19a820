/*
 * Queues run-time events between threads, edits the text screen's cell array and reads the host
 * clocks. Events go in through push and leave oldest first through drain, both under one mutex,
 * while an atomic flag lets the reader test for work without locking. The screen functions share
 * one array whose row length is the current mode's stride, so they check no bounds and callers
 * must pass coordinates of that mode.
 */
#include "shell/platform.h"

#include <ctime>

namespace kestrel {

bool EventQueue::push(const PlatformEvent& event) {
    std::lock_guard<std::mutex> guard(lock);
    if (count == capacity) return false;
    // The slot wraps round the ring: with head 250 and count 10 the event goes to slot 4.
    ring[(head + count) % capacity] = event;
    ++count;
    // Raised under the lock, so a drain that saw the queue empty cannot clear it after this event
    // is in.
    flag.store(true, std::memory_order_release);
    return true;
}

int EventQueue::drain(PlatformEvent* out, int max) {
    std::lock_guard<std::mutex> guard(lock);
    int n = 0;
    while (n < max && count > 0) {
        out[n++] = ring[head];
        head = (head + 1) % capacity;
        --count;
    }
    // Events beyond max stay queued, and the flag stays up for them.
    flag.store(count > 0, std::memory_order_release);
    // A stop request made while the flag was being cleared keeps it raised.
    if (stop.load(std::memory_order_acquire)) flag.store(true, std::memory_order_release);
    return n;
}

void EventQueue::clear() {
    std::lock_guard<std::mutex> guard(lock);
    head = 0;
    count = 0;
    flag.store(stop.load(std::memory_order_acquire), std::memory_order_release);
}

void Platform::fillCells(int row, int column, int height, int width, Cell value) {
    for (int r = row; r < row + height; ++r)
        for (int c = column; c < column + width; ++c) cells[index(r, c)] = value;
}

void Platform::moveCells(int row, int column, int height, int width, int dy) {
    if (dy < 0) {
        for (int r = row; r < row + height; ++r)
            for (int c = column; c < column + width; ++c) cells[index(r + dy, c)] = cells[index(r, c)];
    } else if (dy > 0) {
        // Moving down starts at the bottom row, or an overlapping move would overwrite rows not
        // yet copied.
        for (int r = row + height - 1; r >= row; --r)
            for (int c = column; c < column + width; ++c) cells[index(r + dy, c)] = cells[index(r, c)];
    }
}

void Platform::setMode(ScreenMode mode) {
    screenMode = mode;
    screenRows = mode == ScreenMode::Text80x25 ? 25 : mode == ScreenMode::Text80x24 ? 24 : 50;
    screenStride = mode == ScreenMode::Text132x50 ? 132 : 80;
    // A new stride gives old indexes other positions, so the whole array is blanked, not just the
    // visible rows.
    cells.fill(Cell{});
    cursorR = cursorC = 0;
}

uint64_t Platform::hostMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000 + static_cast<uint64_t>(now.tv_nsec / 1000);
}

uint32_t ticksSinceMidnight(uint64_t millisecondsOfDay) {
    // The product needs 64 bits: one hour, 3600000 ms, gives 65543334 after the first division and
    // 65543 ticks after the second.
    return static_cast<uint32_t>(millisecondsOfDay * 1193180ULL / 65536ULL / 1000ULL);
}

void Platform::sleepMicroseconds(uint64_t micros) {
    timespec span{static_cast<time_t>(micros / 1000000), static_cast<long>(micros % 1000000) * 1000};
    // A signal that cuts the sleep short only makes the next pacing check sleep again.
    nanosleep(&span, nullptr);
}

uint32_t hostTicksNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    uint64_t ms = (static_cast<uint64_t>(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec) * 1000 +
                  static_cast<uint64_t>(now.tv_nsec / 1000000);
    // The last millisecond of a day, 86399999, already gives 1573040 ticks; the remainder turns
    // that into 0.
    return ticksSinceMidnight(ms) % ticksPerDay;
}

}  // namespace kestrel
