/*
 * Runs the sequences for closing and opening a port, USB2SER_MBUSConf1 and USB2SER_MBUSConf2,
 * against a simulated chip. Each test sets the chip's registers, runs a sequence on the stepped
 * clock and compares the exact list of control transfers, in order, with the expected one. The
 * times logged with the transfers show where the waits lie, and the registers are read back at the
 * end. Both sequences return TRUE in every case here, even when the chip never gets ready, so the
 * transfers and registers carry the real result.
 */
#include <gtest/gtest.h>

#include "driver/chip/ChipControl.h"
#include "driver/serial/SerialServices.h"
#include "driver/tests/ChipControlFixture.h"
#include "driver/tests/SteppedTime.h"

namespace {
using PortSequencesTest = ChipControlTest;
BRX2COM_TEST_IN_BOTH_MODES(PortSequencesTest);
using sim::SetupPacket;

// One tick is 100 ns, so 250 * ms is 2,500,000 ticks.
constexpr ULONGLONG ms = 10000;  // kernel clock ticks

// Waits are measured on the stepped clock, so a slow machine adds nothing to them; the ranges
// leave room for the polls between the waits but not for a wait in the wrong place.

TEST_P(PortSequencesTest, CloseSequencePulsesTheEnableBitAndClearsRegisterTwo) {
    Start();
    Chip([](sim::BridgeChip& chip) {
        chip.registers = {0x01, 0x14, 0xC4};
        chip.controlLineState = 3;
    });
    // The driver's own record has to match the chip: the sequence sends 2, which is 3 without bit
    // 0, and ends by sending 3 again.
    extension->ControlLineState = 3;
    SteppedTime time(*bus);
    EXPECT_TRUE(USB2SER_MBUSConf1(port));
    const ULONGLONG end = KeQueryInterruptTime();

    const auto controls = Controls();
    std::vector<SetupPacket> setups;
    for (const auto& logged : controls) setups.push_back(logged.setup);
    EXPECT_EQ(setups, (std::vector<SetupPacket>{
                          packet::readRegister(1), packet::controlLines(2), packet::readRegister(2),
                          packet::writeRegister(1, 0x10), packet::writeRegister(1, 0x14),
                          packet::writeRegister(2, 0x04), packet::controlLines(3)}));
    ASSERT_EQ(controls.size(), 7u);
    // Transfers 3 and 4 write 0x10 and then 0x14 to register 1, so their distance is the time bit
    // 0x04 stays clear. Transfer 6 is the last, and what follows it is the wait before the call
    // returns.
    const ULONGLONG pulse = controls[4].time - controls[3].time;
    EXPECT_GE(pulse, 250 * ms);
    EXPECT_LT(pulse, 450 * ms);
    const ULONGLONG settle = end - controls[6].time;
    EXPECT_GE(settle, 200 * ms);
    EXPECT_LT(settle, 400 * ms);
    EXPECT_LT(controls[3].time - controls[0].time, 200 * ms);
    EXPECT_EQ(Chip([](sim::BridgeChip& chip) { return chip.registers; }),
              (std::array<UCHAR, 3>{0x01, 0x14, 0x04}));
    EXPECT_EQ(extension->RegisterCache[1], 0x14);
    EXPECT_EQ(extension->RegisterCache[2], 0x04);
}

TEST_P(PortSequencesTest, OpenSequencePollsUntilTheChipIsReady) {
    struct Case {
        const char* name;
        int readyAfterReads;  // 0: never
        size_t reads;
        bool marksOpen;
    };
    // The first read checks the enable bit and the others are polls, so reads is one more than the
    // number of polls. A chip that never gets ready is given up on after ten polls, 11 reads in
    // all, and register 2 is not written.
    const Case cases[] = {
        {"ready on the third poll", 4, 4, true},
        {"ready at once", 1, 2, true},
        {"never ready", 0, 11, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        Chip([&](sim::BridgeChip& chip) {
            chip.registers = {0x01, 0x04, 0x04};
            if (c.readyAfterReads > 0)
                chip.RaiseRegisterBitsAfterReads(1, sim::reg::openReady, c.readyAfterReads);
        });
        USB2SER_GetDCR(2, port);  // the cache holds register 2, as after the opening reads
        bus->ClearLog(pdo);
        ULONGLONG took = 0;
        {
            SteppedTime time(*bus);
            const ULONGLONG start = KeQueryInterruptTime();
            EXPECT_TRUE(USB2SER_MBUSConf2(port));
            took = KeQueryInterruptTime() - start;
        }

        const auto controls = Controls();
        std::vector<SetupPacket> expected(c.reads, packet::readRegister(1));
        if (c.marksOpen) expected.push_back(packet::writeRegister(2, 0x44));
        std::vector<SetupPacket> setups;
        for (const auto& logged : controls) setups.push_back(logged.setup);
        EXPECT_EQ(setups, expected);
        for (size_t poll = 2; poll < c.reads; ++poll)
            EXPECT_GE(controls[poll].time - controls[poll - 1].time, 100 * ms) << poll;
        // The loop above sees only gaps between polls and checks nothing when there is one. The
        // total demands a wait for each poll: three polls must take at least 300 ms and less than
        // 700 ms.
        const ULONGLONG polls = c.reads - 1;
        EXPECT_GE(took, polls * 100 * ms);
        EXPECT_LT(took, (polls * 100 + 400) * ms);
        EXPECT_EQ(Chip([](sim::BridgeChip& chip) { return chip.registers[2]; }),
                  c.marksOpen ? 0x44 : 0x04);
        Remove();
    }
}

// An early exit must leave no trace. With the enable bit clear, each sequence reads register 1
// once and stops; on the other types nothing is sent, although all bits of register 1 are set.
TEST_P(PortSequencesTest, WithoutTheEnableBitOrOnOtherChipsNothingElseHappens) {
    struct Case {
        const char* name;
        sim::ChipProfile profile;
        UCHAR register1;
        std::vector<SetupPacket> sent;  // by each sequence
    };
    const Case cases[] = {
        {"type 2, enable bit clear",
         typeTwoChip,
         UCHAR(~sim::reg::sequencesEnabled),
         {packet::readRegister(1)}},
        {"type 0", typeZeroChip, 0xFF, {}},
        {"type 1", typeOneChip, 0xFF, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.profile);
        Chip([&](sim::BridgeChip& chip) { chip.registers = {0x01, c.register1, 0xC4}; });
        {
            SteppedTime time(*bus);
            const ULONGLONG start = KeQueryInterruptTime();
            EXPECT_TRUE(USB2SER_MBUSConf1(port));
            EXPECT_TRUE(USB2SER_MBUSConf2(port));
            // Less than the wait for a single poll, so neither sequence can have waited.
            EXPECT_LT(KeQueryInterruptTime() - start, 100 * ms);
        }
        // Both sequences ran, so what one of them sends is expected twice.
        std::vector<SetupPacket> expected = c.sent;
        expected.insert(expected.end(), c.sent.begin(), c.sent.end());
        EXPECT_EQ(Setups(), expected);
        EXPECT_EQ(Chip([](sim::BridgeChip& chip) { return chip.registers[2]; }), 0xC4);
        Remove();
    }
}
}  // namespace
