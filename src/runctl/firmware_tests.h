// Firmware tests: assert and expect record a result each, exit ends Kestrel with a status, and the
// results go to a JUnit report when --junit names one. An expectation runs the program as go does
// until its condition holds; the received serial bytes and the pins are looked at only while one
// runs, so runs without an expectation cost nothing more.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cpu/cpu.h"

namespace kestrel {

struct Simulator;

struct TestResult {
    const char* command = "assert";  // or "expect"
    std::string file;  // the script the command came from ("stdin" for standard input)
    uint32_t line = 0;
    std::string name;  // the file, the line and the command's text
    bool passed = false;
    std::string message;  // of a failure
    double seconds = 0;   // simulated time the expectation ran
    uint64_t totalCycles = 0;  // the cycle count when it was decided
};

struct FirmwareTests {
    std::vector<TestResult> results;
    uint32_t failures = 0;
    bool exitAsked = false;  // exit was given: the command loop ends
    bool exitGiven = false;  // with a status of its own
    int exitStatus = 0;
    bool runTimeLimitHit = false;  // a run ended by --max-run-seconds
    std::string junitFile;  // --junit FILE; empty: no report
    bool junitFailed = false;  // the report could not be written

    // The expectation being run.
    enum class Kind : uint8_t { None, Uart, Pin, Lcd };
    Kind armed = Kind::None;
    std::string text;  // uart and lcd
    PinRef pin;
    bool level = false;

    // The bytes the soft UART received since the last expect uart: the last of them, and how many.
    static constexpr size_t receivedKept = 1024;
    std::array<uint8_t, receivedKept> received{};
    uint64_t receivedCount = 0;
};

// Each byte the soft UART receives.
void noteReceivedByte(Simulator& sim, uint8_t byte);
// Pin-change stage, while a pin or LCD expectation runs: the run stops once it holds.
void expectationWatch(Simulator& sim);
// The pin watcher's bit, from whether an expectation that watches the pins runs.
void updateExpectationMasks(Simulator& sim);

// The status Kestrel ends with: the one exit gave; else 1 when an assertion or expectation
// failed, 124 when a run ended at --max-run-seconds, 0 otherwise.
int testExitStatus(const Simulator& sim);
// Writes the JUnit report, when one is asked for; false when it could not be written.
bool writeJunitReport(Simulator& sim);

}  // namespace kestrel
