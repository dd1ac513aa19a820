// The one object that owns all simulator state for the whole run, and the Platform it runs on.
// No state lives anywhere else: a test builds a fresh Simulator on the headless platform. It is
// the Machine the engine runs (the chip, the run state, the history), with the rest around it.
#pragma once

#include <array>

#include "cpu/machine.h"
#include "files/browse_state.h"
#include "files/source_listing.h"
#include "inspect/line_map.h"
#include "inspect/listing_state.h"
#include "inspect/symbols.h"
#include "periph/clock.h"
#include "periph/devices.h"
#include "periph/i2c_eeprom.h"
#include "periph/lcd.h"
#include "periph/oscilloscope.h"
#include "periph/port_keys.h"
#include "periph/soft_uart.h"
#include "periph/stimulus.h"
#include "periph/vcd.h"
#include "runctl/breakpoints.h"
#include "runctl/firmware_tests.h"
#include "runctl/history.h"
#include "runctl/run_control.h"
#include "screen/console.h"
#include "screen/screen_state.h"
#include "shell/command_line.h"
#include "shell/platform.h"

namespace kestrel {

struct Simulator : Machine {
    explicit Simulator(Platform& platform);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    Platform& platform;

    StickyBreakpoints breakpoints;
    RegBreakpoints regBreakpoints;
    SymbolTable symbols;
    LineMap lineMap;  // source lines from a COD file
    ListingState listing;
    SourceListState sourceList;

    Clock clock;
    PortSettings ports;
    MacroTable macros;
    StimulusTable stimulus;
    SoftUart softUart;
    I2cEeprom i2c;
    Lcd lcd;
    Oscilloscope scope;
    VcdRecorder vcd;

    DeviceListeners deviceListeners;
    FirmwareTests firmwareTests;  // assert, expect, exit and the JUnit report
    History history;              // back, reverse and history

    ScreenState screen;
    UserScreen userScreen;
    Console console;

    CommandLine line;
    std::array<char, CommandLine::size> fileName{};  // the name load, name and save use
    static constexpr size_t pathSize = 4096;
    std::array<char, pathSize> helpFilePath{};
    BrowseState browse;
};

// The Simulator a hook's Machine is: every Machine the engine runs is one.
inline Simulator& simulatorOf(Machine& m) { return static_cast<Simulator&>(m); }

}  // namespace kestrel
