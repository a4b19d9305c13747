/*
 * Drives a simulated bridge chip directly with setup packets, no bus or driver in between, and
 * checks its replies and public state. A packet lists request type, request, value, index and
 * length, with OUT data passed beside it; the reply holds the IN bytes or a stall. Each test
 * builds its own chips, so order inside a test matters but not between chips. The kernel clock
 * lies outside the chip, and the EEPROM timing test moves it forward.
 */
#include <gtest/gtest.h>

#include "driver/kernel/Clock.h"
#include "driver/sim/BridgeChip.h"

namespace {
using sim::BridgeChip;
using sim::SetupPacket;

TEST(BridgeChipTest, VendorRequestsReachRegistersEepromAndCommands) {
    BridgeChip chip({});
    // A write carries the register number in value and the byte in index; a read sets 0x80 on the
    // number, so 0x82 reads back register 2.
    EXPECT_FALSE(chip.Control({0x40, 1, 2, 0x44, 0}, {}).stalled);
    EXPECT_EQ(chip.Control({0xC0, 1, 0x82, 0, 1}, {}).in, std::vector<UCHAR>{0x44});
    EXPECT_EQ(chip.Control({0xC0, 1, 0x8383, 0, 1}, {}).in, std::vector<UCHAR>{0x7B});

    chip.Control({0x40, 1, 0x0303, 0xAB10, 0}, {});  // byte 0xAB to address 0x10
    // busy for the configured number of status reads, then ready
    EXPECT_EQ(chip.Control({0xC0, 1, 0x8484, 0, 1}, {}).in, std::vector<UCHAR>{1});
    EXPECT_EQ(chip.Control({0xC0, 1, 0x8484, 0, 1}, {}).in, std::vector<UCHAR>{1});
    EXPECT_EQ(chip.Control({0xC0, 1, 0x8484, 0, 1}, {}).in, std::vector<UCHAR>{0});
    // Reading the EEPROM takes two steps: this command passes address 0x10 in index, then 0x8383
    // fetches the byte. Before it, the same fetch gave 0x7B.
    chip.Control({0x40, 1, 0x0404, 0x10, 0}, {});
    EXPECT_EQ(chip.Control({0xC0, 1, 0x8383, 0, 1}, {}).in, std::vector<UCHAR>{0xAB});

    chip.Control({0x40, 1, 0x0909, 0, 0}, {});
    chip.Control({0x40, 1, 0x0808, 0, 0}, {});
    chip.Control({0x40, 1, 0x0B0B, 3, 0}, {});
    // The reset commands are kept in order of arrival, so swapping the two calls above would fail
    // here.
    EXPECT_EQ(chip.dataPipeResets, (std::vector<USHORT>{0x0909, 0x0808}));
    EXPECT_EQ(chip.flowThreshold, 3);
    EXPECT_TRUE(chip.Control({0x40, 1, 0x1234, 0, 0}, {}).stalled);
    EXPECT_TRUE(chip.Control({0x40, 2, 0, 0, 0}, {}).stalled);  // only request 0x01 exists
}

TEST(BridgeChipTest, CommunicationsClassAndFeatureRequestsKeepTheirState) {
    BridgeChip chip({});
    // The rate is little-endian: 0x0001C200 is 115200. Stop bits, parity and data bits follow.
    const std::vector<UCHAR> coding = {0x00, 0xC2, 0x01, 0x00, 0, 2, 7};  // 115200, 7E1
    EXPECT_FALSE(chip.Control({0x21, 0x20, 0, 0, 7}, coding).stalled);
    EXPECT_EQ(chip.Control({0xA1, 0x21, 0, 0, 7}, {}).in, coding);
    EXPECT_TRUE(chip.Control({0x21, 0x20, 0, 0, 3}, {1, 2, 3}).stalled);  // short line coding
    chip.Control({0x21, 0x22, 3, 0, 0}, {});
    EXPECT_EQ(chip.controlLineState, 3);
    chip.Control({0x21, 0x23, 0xFFFF, 0, 0}, {});
    EXPECT_TRUE(chip.breakOn);
    chip.Control({0x21, 0x02, 1, 0, 2}, {0x34, 0x12});
    EXPECT_EQ(chip.Control({0xA1, 0x03, 1, 0, 2}, {}).in, (std::vector<UCHAR>{0x34, 0x12}));
    // Clearing the feature puts its two bytes back to zero, which the next read shows.
    chip.Control({0x21, 0x04, 1, 0, 0}, {});
    EXPECT_EQ(chip.Control({0xA1, 0x03, 1, 0, 2}, {}).in, (std::vector<UCHAR>{0, 0}));
    chip.Control({0x00, 3, 1, 0, 0}, {});
    EXPECT_TRUE(chip.remoteWakeup);
    chip.SetRemoteWakeupSupported(false);
    EXPECT_TRUE(chip.Control({0x00, 1, 1, 0, 0}, {}).stalled);
}

TEST(BridgeChipTest, DescriptorsDescribeEitherLayout) {
    BridgeChip single(
        {.deviceClass = 2, .maxPacketSize0 = 8, .vendorId = 0x1234, .productId = 0x00AB});
    const auto device = single.DeviceDescriptor();
    ASSERT_EQ(device.size(), 18u);
    EXPECT_EQ(device[4], 2);
    EXPECT_EQ(device[7], 8);
    EXPECT_EQ(device[8] | device[9] << 8, 0x1234);
    EXPECT_EQ(device[10] | device[11] << 8, 0x00AB);
    const auto one = single.ConfigurationDescriptor();
    EXPECT_EQ(one.size(), 9u + 9 + 3 * 7);
    // Byte 2 is just the low byte of the total length, enough here because 9 + 9 + 21 = 39 fits in
    // it.
    EXPECT_EQ(one[2], one.size());
    EXPECT_EQ(one[4], 1);

    BridgeChip two({.layout = sim::ConfigurationLayout::TwoInterfaces,
                    .interface0 = {2, 2, 0xFF},
                    .interface1 = {0x0A, 0, 0}});
    const auto both = two.ConfigurationDescriptor();
    EXPECT_EQ(both.size(), 9u + 9 + 7 + 9 + 2 * 7);
    EXPECT_EQ(both[4], 2);
    EXPECT_EQ(both[9 + 5], 2);             // interface 0 class
    // Interface 0 has one 7-byte endpoint, so interface 1 starts at 9 + 9 + 7 = 25 and its class
    // is byte 30.
    EXPECT_EQ(both[9 + 9 + 7 + 5], 0x0A);  // interface 1 class
}
// The same register bits mean different things by type: 0x40 alone gives hardware flow for device
// class 2, while 0x41 gives none with 64-byte packets. There 0x61 holds both 0x40 and 0x20; 0xE0
// holds them too, but with 0x80 added the result is software flow.
TEST(BridgeChipTest, RegisterZeroMeansFlowControlByTheChipsOwnType) {
    struct Case {
        sim::ChipProfile profile;
        UCHAR reg0;
        sim::FlowControl flow;
    };
    const Case cases[] = {
        {{.deviceClass = 2}, 0x40, sim::FlowControl::Hardware},
        {{.deviceClass = 0xFF}, 0xC0, sim::FlowControl::Hardware},  // no software flow there
        {{.deviceClass = 0xFF}, 0x20, sim::FlowControl::None},
        {{.maxPacketSize0 = 64}, 0x61, sim::FlowControl::Hardware},
        {{.maxPacketSize0 = 64}, 0x41, sim::FlowControl::None},  // type 2 needs both bits
        {{.maxPacketSize0 = 64}, 0xE0, sim::FlowControl::Software},
        {{.maxPacketSize0 = 64}, 0x0F, sim::FlowControl::None},
    };
    for (const auto& c : cases) {
        BridgeChip chip(c.profile);
        chip.registers[0] = c.reg0;
        EXPECT_EQ(chip.Flow(), c.flow) << int(c.reg0) << " type " << chip.Type();
    }
}

TEST(BridgeChipTest, ARaisedRegisterBitShowsFromTheScheduledRead) {
    BridgeChip chip({});
    chip.registers[1] = 0x04;
    // The count includes the read that first shows the bit: reads one and two give 0x04, the third
    // 0x0C, and the bit then stays.
    chip.RaiseRegisterBitsAfterReads(1, sim::reg::openReady, 3);
    for (UCHAR expected : {0x04, 0x04, 0x0C, 0x0C})
        EXPECT_EQ(chip.Control({0xC0, 1, 0x81, 0, 1}, {}).in, std::vector<UCHAR>{expected});
    EXPECT_EQ(chip.Control({0xC0, 1, 0x80, 0, 1}, {}).in, std::vector<UCHAR>{0});
}

TEST(BridgeChipTest, WhileAnEepromWriteLastsTheChipIsBusyAndIgnoresWrites) {
    // With zero busy polls, the busy state here depends on the clock alone.
    BridgeChip chip({.eepromBusyPolls = 0, .eepromWriteTime = std::chrono::milliseconds(50)});
    chip.Control({0x40, 1, 0x0303, 0xA110, 0}, {});
    chip.Control({0x40, 1, 0x0303, 0xA211, 0}, {});  // too early
    EXPECT_EQ(chip.Control({0xC0, 1, 0x8484, 0, 1}, {}).in, std::vector<UCHAR>{1});
    // The first byte is already stored while the chip still reports busy; the second write is
    // dropped and counted, not queued.
    EXPECT_EQ(chip.eeprom[0x10], 0xA1);
    EXPECT_EQ(chip.eeprom[0x11], 0);
    EXPECT_EQ(chip.eepromWritesIgnored, 1);
    ksim::AdvanceClock(std::chrono::milliseconds(50));
    EXPECT_EQ(chip.Control({0xC0, 1, 0x8484, 0, 1}, {}).in, std::vector<UCHAR>{0});
    // The dropped write has to be sent again once the chip is ready.
    chip.Control({0x40, 1, 0x0303, 0xA211, 0}, {});
    EXPECT_EQ(chip.eeprom[0x11], 0xA2);
}
}  // namespace
