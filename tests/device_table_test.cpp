// The device table: every bit a device can set belongs to one row that runs for it, so that no
// device is left out of the loops that walk the table.
#include <gtest/gtest.h>

#include <bit>

#include "periph/devices.h"

namespace kestrel::test {
namespace {

TEST(DeviceTable, EveryDeviceBitHasOneRowThatRunsForIt) {
    constexpr uint32_t cycleBits = cycleService::Throttle | cycleService::Stimulus | cycleService::SoftUart |
                                   cycleService::Oscilloscope | cycleService::RealTime | cycleService::History;
    constexpr uint32_t pinBits = pinWatch::SoftUartStart | pinWatch::I2cBus | pinWatch::Lcd | pinWatch::ScopeChange |
                                 pinWatch::PortDisplay | pinWatch::PortsWindow | pinWatch::Vcd |
                                 pinWatch::Expectation | pinWatch::SoftUartLog;
    uint32_t cycleSeen = 0, pinSeen = 0;
    for (const DeviceRow& row : deviceRows()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.cycleBit != 0, row.cycle != nullptr);
        EXPECT_EQ(row.pinBits != 0, row.pinChange != nullptr);
        EXPECT_LE(std::popcount(row.cycleBit), 1);
        EXPECT_EQ(cycleSeen & row.cycleBit, 0u) << "a cycle bit of two rows";
        EXPECT_EQ(pinSeen & row.pinBits, 0u) << "a pin bit of two rows";
        cycleSeen |= row.cycleBit;
        pinSeen |= row.pinBits;
    }
    EXPECT_EQ(cycleSeen, cycleBits);
    EXPECT_EQ(pinSeen, pinBits);  // the chip model's and the bus lines' bits are no device's
}

}  // namespace
}  // namespace kestrel::test
