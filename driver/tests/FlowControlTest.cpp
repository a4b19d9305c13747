/*
 * Checks how the hardware and software flow-control routines change register 0 of the simulated
 * chip by reading it and writing it back with other flow bits. A table covers the chip types and
 * compares the setup packets, the chip's register and the state kept in the extension; further
 * tests cover refusals, the timing of the write and a failed read. The write can still be under
 * way when a routine returns, so a test that wants the final register value first waits for the
 * control requests to go idle.
 */
#include <gtest/gtest.h>

#include "driver/chip/ChipControl.h"
#include "driver/tests/ChipControlFixture.h"

namespace {
using namespace std::chrono_literals;
using FlowControlTest = ChipControlTest;
BRX2COM_TEST_IN_BOTH_MODES(FlowControlTest);
using sim::FlowControl;

// Both wrappers have the same signature, so a table row can hold either one and the loop can
// compare the pointer to tell them apart.
BOOLEAN setHardware(BOOLEAN on, LONG port) { return USB2SER_SetDCRState(on, port); }
BOOLEAN setSoftware(BOOLEAN on, LONG port) { return USB2SER_SetXonXoffState(on, port); }

TEST_P(FlowControlTest, RegisterZeroIsRewrittenWithTheBitsOfTheChipType) {
    struct Case {
        const char* name;
        sim::ChipProfile profile;
        BOOLEAN (*set)(BOOLEAN, LONG);
        BOOLEAN on;
        UCHAR before, after;
        FlowControl flow;
    };
    // The bits outside the flow field must survive: type 0 turns 0x81 into 0x41, which replaces
    // the top two bits and keeps bit 0. Hardware off on type 2 clears the whole upper half, 0xFF
    // to 0x0F, while software off clears just the top two bits, 0xFF to 0x3F.
    const Case cases[] = {
        {"type 0 hardware on", typeZeroChip, setHardware, TRUE, 0x81, 0x41, FlowControl::Hardware},
        {"type 0 hardware off", typeZeroChip, setHardware, FALSE, 0xFF, 0x3F, FlowControl::None},
        {"type 1 hardware on", typeOneChip, setHardware, TRUE, 0x3F, 0x7F, FlowControl::Hardware},
        {"type 2 hardware on", typeTwoChip, setHardware, TRUE, 0xFF, 0x7F, FlowControl::Hardware},
        {"type 2 hardware off", typeTwoChip, setHardware, FALSE, 0xFF, 0x0F, FlowControl::None},
        {"type 2 software on", typeTwoChip, setSoftware, TRUE, 0x01, 0xC1, FlowControl::Software},
        {"type 2 software off", typeTwoChip, setSoftware, FALSE, 0xFF, 0x3F, FlowControl::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.profile);
        Chip([&](sim::BridgeChip& chip) { chip.registers[0] = c.before; });
        // 0x5A occurs in no row as a before or after value, so a read served from the cache or a
        // write stored in it would show.
        extension->RegisterCache[0] = 0x5A;
        EXPECT_TRUE(c.set(c.on, port));
        ASSERT_TRUE(WaitForControlIdle());
        EXPECT_EQ(Setups(), (std::vector<sim::SetupPacket>{packet::readRegister(0),
                                                           packet::writeRegister(0, c.after)}));
        EXPECT_EQ(Chip([](sim::BridgeChip& chip) { return chip.registers[0]; }), c.after);
        EXPECT_EQ(Chip([](sim::BridgeChip& chip) { return chip.Flow(); }), c.flow);
        EXPECT_EQ(extension->RegisterCache[0], 0x5A);  // the flow operations bypass the cache
        if (c.set == setHardware) {
            EXPECT_EQ(extension->FlowControlOn, c.on);
            EXPECT_EQ(extension->FlowControlPort, c.on ? port : 0);
        }
        Remove();
    }
}

TEST_P(FlowControlTest, SoftwareFlowControlIsOnlyForTypeTwo) {
    for (const auto& profile : {typeZeroChip, typeOneChip}) {
        Start(profile);
        EXPECT_FALSE(USB2SER_SetXonXoffState(TRUE, port));
        EXPECT_TRUE(Controls().empty());
        Remove();
    }
}

// The write of register 0 does not wait; the read before it does, so neither routine may run
// above PASSIVE_LEVEL, and a read that fails leaves the register as it is.
TEST_P(FlowControlTest, TheWriteIsAsynchronousAfterASynchronousRead) {
    Start();
    Chip([](sim::BridgeChip& chip) { chip.registers[0] = 0x01; });
    // Matches vendor writes (0x40) and not the read before them, so the routine returns while its
    // write is still held back.
    bus->AddFault(
        pdo, {.matches = [](const sim::LoggedRequest& r) { return r.setup.bmRequestType == 0x40; },
              .kind = sim::FaultKind::Delay,
              .delay = 150ms,
              .times = 1});
    EXPECT_TRUE(USB2SER_SetDCRState(TRUE, port));
    EXPECT_EQ(Chip([](sim::BridgeChip& chip) { return chip.registers[0]; }), 0x01);
    EXPECT_EQ(KeReadStateEvent(&extension->CtrlIdleEvent), 0);
    ASSERT_TRUE(WaitForControlIdle());
    // 0x01 became 0x61: the flow bits 0x60 were set and bit 0 was kept.
    EXPECT_EQ(Chip([](sim::BridgeChip& chip) { return chip.registers[0]; }), 0x61);

    bus->ClearLog(pdo);
    EXPECT_FALSE(AtIrql(DISPATCH_LEVEL, [&] { return USB2SER_SetDCRState(FALSE, port); }));
    EXPECT_FALSE(AtIrql(DISPATCH_LEVEL, [&] { return USB2SER_SetXonXoffState(TRUE, port); }));
    // Still TRUE from the first call, so the refused switch-off did not touch the kept state.
    EXPECT_TRUE(extension->FlowControlOn);
    EXPECT_TRUE(Controls().empty());

    bus->AddFault(pdo, {.matches = [](const sim::LoggedRequest& r) {
                      return r.setup == packet::readRegister(0);
                  }});
    // Both routines return TRUE even though their read fails; the log then shows two reads and no
    // write.
    EXPECT_TRUE(USB2SER_SetDCRState(FALSE, port));
    EXPECT_TRUE(USB2SER_SetXonXoffState(TRUE, port));
    ASSERT_TRUE(WaitForControlIdle());
    EXPECT_EQ(Setups(),
              (std::vector<sim::SetupPacket>{packet::readRegister(0), packet::readRegister(0)}));
    EXPECT_EQ(Chip([](sim::BridgeChip& chip) { return chip.registers[0]; }), 0x61);
}
}  // namespace
