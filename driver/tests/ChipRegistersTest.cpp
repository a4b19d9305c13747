/*
 * Checks the routines that read and write the chip's three registers, in two forms: one addressed
 * by port number, the other (_NoCOM) by device extension. Both keep a copy of each register in the
 * extension's RegisterCache, so the tests compare three things: that cache, the chip's own
 * registers and the setup packets logged on the bus. The remaining tests cover failed requests,
 * register numbers out of range and port numbers without a device, where the return value and the
 * absence of traffic matter.
 */
#include <gtest/gtest.h>

#include <functional>

#include "driver/chip/ChipControl.h"
#include "driver/device/DeviceExtension.h"
#include "driver/kernel/Pool.h"
#include "driver/serial/SerialServices.h"
#include "driver/tests/ChipControlFixture.h"

namespace {
using ChipRegistersTest = ChipControlTest;
BRX2COM_TEST_IN_BOTH_MODES(ChipRegistersTest);

TEST_P(ChipRegistersTest, ReadsAndWritesKeepTheCacheOfEachRegister) {
    Start();
    Chip([](sim::BridgeChip& chip) { chip.registers = {0x11, 0x22, 0x33}; });
    // The chip was given three different values, so a read stored in the wrong cache entry would
    // show.
    for (ULONG reg = 0; reg < 3; ++reg) EXPECT_TRUE(USB2SER_GetDCR(reg, port));
    EXPECT_EQ(extension->RegisterCache[0], 0x11);
    EXPECT_EQ(extension->RegisterCache[1], 0x22);
    EXPECT_EQ(extension->RegisterCache[2], 0x33);

    // The form by port takes the value as an argument and updates the cache as well as the chip.
    EXPECT_TRUE(USB2SER_SetDCR(1, 0x5A, port));
    EXPECT_EQ(extension->RegisterCache[1], 0x5A);
    extension->RegisterCache[2] = 0x77;
    EXPECT_TRUE(USB2SER_SetDCR_NoCOM(extension, 2));  // writes what the cache holds
    // Changes the chip behind the driver's back: the cache can only become 0x99 if the read really
    // goes to the device.
    Chip([](sim::BridgeChip& chip) { chip.registers[0] = 0x99; });
    EXPECT_TRUE(USB2SER_GetDCR_NoCOM(extension, 0));
    EXPECT_EQ(extension->RegisterCache[0], 0x99);

    // The whole log is compared, so an extra, missing or reordered request fails the test too.
    EXPECT_EQ(Setups(), (std::vector<sim::SetupPacket>{
                            packet::readRegister(0), packet::readRegister(1),
                            packet::readRegister(2), packet::writeRegister(1, 0x5A),
                            packet::writeRegister(2, 0x77), packet::readRegister(0)}));
    EXPECT_EQ(Chip([](sim::BridgeChip& chip) { return chip.registers; }),
              (std::array<UCHAR, 3>{0x99, 0x5A, 0x77}));
}

TEST_P(ChipRegistersTest, AFailedReadStoresZeroAndOnlyAMissingRequestReportsFalse) {
    Start();
    Chip([](sim::BridgeChip& chip) { chip.registers[1] = 0x22; });
    // The fault has no count because both reads below, by port and by extension, have to meet it.
    bus->AddFault(pdo, {.matches = [](const sim::LoggedRequest& r) {
                      return r.setup == packet::readRegister(1);
                  }});
    // 0xEE is neither the chip's 0x22 nor zero, so a cache entry left untouched can be told from
    // one set to zero.
    extension->RegisterCache[1] = 0xEE;
    EXPECT_TRUE(USB2SER_GetDCR(1, port));
    EXPECT_EQ(extension->RegisterCache[1], 0);
    extension->RegisterCache[1] = 0xEE;
    EXPECT_TRUE(USB2SER_GetDCR_NoCOM(extension, 1));
    EXPECT_EQ(extension->RegisterCache[1], 0);

    const ULONG requestTag = MakePoolTag('I', 'r', 'p', ' ');
    struct Case {
        const char* name;
        ULONG tag;  // the URB or the request that carries it
        std::function<BOOLEAN()> call;
        BOOLEAN result;
    };
    // The same lack of memory is reported differently: the _NoCOM forms return FALSE when the
    // request cannot be built, while the forms by port still return TRUE. A caller by port cannot
    // take TRUE as proof that the register was reached.
    const std::vector<Case> cases = {
        {"read, no URB", BRX2COM_POOL_TAG, [&] { return USB2SER_GetDCR_NoCOM(extension, 0); },
         FALSE},
        {"read, no request", requestTag, [&] { return USB2SER_GetDCR_NoCOM(extension, 0); }, FALSE},
        {"write, no URB", BRX2COM_POOL_TAG, [&] { return USB2SER_SetDCR_NoCOM(extension, 0); },
         FALSE},
        {"read by port", BRX2COM_POOL_TAG, [&] { return USB2SER_GetDCR(0, port); }, TRUE},
        {"write by port", requestTag, [&] { return USB2SER_SetDCR(0, 1, port); }, TRUE},
    };
    for (const auto& c : cases) {
        extension->RegisterCache[0] = 0xEE;
        ksim::InjectPoolFailuresForTag(c.tag);
        // Fails the very next allocation with the chosen tag, and only that one.
        ksim::InjectPoolFailures(0, 1);
        EXPECT_EQ(c.call(), c.result) << c.name;
        // Shows that the failure was really used; without this, the cases expecting TRUE would
        // also pass if nothing had failed.
        EXPECT_EQ(ksim::PoolFailuresLeft(), 0u) << c.name;
        ksim::InjectPoolFailures(0, 0);
    }
}

// The byte after the three-byte cache is the capture flag: a register number past 2 must not
// reach it.
TEST_P(ChipRegistersTest, ARegisterNumberPastTwoIsRefusedAndNothingIsSent) {
    Start();
    EXPECT_FALSE(USB2SER_GetDCR(3, port));
    // A stored 0xFF would turn CaptureMode on, which the check below would catch.
    EXPECT_FALSE(USB2SER_SetDCR(3, 0xFF, port));
    EXPECT_FALSE(USB2SER_GetDCR_NoCOM(extension, 3));
    EXPECT_FALSE(USB2SER_SetDCR_NoCOM(extension, 3));
    EXPECT_FALSE(extension->CaptureMode);
    EXPECT_TRUE(Controls().empty());
}

TEST_P(ChipRegistersTest, RoutinesAddressedByPortRefuseAPortWithoutDevice) {
    Start();
    const std::vector<std::pair<const char*, std::function<BOOLEAN(LONG)>>> routines = {
        {"GetDCR", [](LONG p) { return USB2SER_GetDCR(0, p); }},
        {"SetDCR", [](LONG p) { return USB2SER_SetDCR(0, 1, p); }},
        {"DTR", [](LONG p) { return USB2SER_SetDTRState(TRUE, p); }},
        {"RTS", [](LONG p) { return USB2SER_SetRTSState(TRUE, p); }},
        {"break", [](LONG p) { return USB2SER_SetBreakState(TRUE, p); }},
        {"hardware flow", [](LONG p) { return USB2SER_SetDCRState(TRUE, p); }},
        {"software flow", [](LONG p) { return USB2SER_SetXonXoffState(TRUE, p); }},
        {"close sequence", [](LONG p) { return USB2SER_MBUSConf1(p); }},
        {"open sequence", [](LONG p) { return USB2SER_MBUSConf2(p); }},
    };
    // port + 1 lies next to the one device started here, so a lookup that is off by one would find
    // that device and return TRUE.
    for (const auto& [name, routine] : routines)
        for (LONG nobody : {-1, 256, port + 1}) EXPECT_FALSE(routine(nobody)) << name << nobody;
    // The bus completes requests on its own thread, so the log is read only after it has gone
    // idle.
    ASSERT_TRUE(bus->WaitUntilIdle());
    EXPECT_TRUE(Controls().empty());
    // The refused DTR and RTS calls must not have changed the line state kept for the device that
    // does exist.
    EXPECT_EQ(extension->ControlLineState, 0);
}
}  // namespace
