/*
 * Checks the EEPROM write, data-read and status-read routines against a simulated chip, comparing
 * the returned status, the count of bytes read and what the chip's EEPROM then holds. In a write
 * the buffer's first byte is the address and the rest is data; a read takes its address from the
 * same byte and overwrites it with the first data byte. Reads and writes both wait for the chip to
 * report ready, so the tests control how long it stays busy, and fail single requests or
 * allocations to see where a sequence stops.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "driver/chip/ChipControl.h"
#include "driver/device/DeviceExtension.h"
#include "driver/kernel/Pool.h"
#include "driver/tests/ChipControlFixture.h"
#include "driver/tests/SteppedTime.h"

namespace {
using namespace std::chrono_literals;

// The wValue that tells a byte write from the status polls and reads logged beside it.
constexpr USHORT writeByte = 0x0303;

bool isEepromWrite(const sim::LoggedRequest& r) { return r.setup.wValue == writeByte; }

class ChipEepromTest : public ChipControlTest {
  protected:
    // Returns a copy, so a snapshot taken before a call can be compared with the state after it.
    std::array<UCHAR, 256> Eeprom() {
        return Chip([](sim::BridgeChip& chip) { return chip.eeprom; });
    }
    // Counts from the last ClearLog; Start clears the log too, so setup traffic is not included.
    size_t EepromWrites() {
        const auto controls = Controls();
        return size_t(std::count_if(controls.begin(), controls.end(), isEepromWrite));
    }
};
BRX2COM_TEST_IN_BOTH_MODES(ChipEepromTest);

// Each write waits for the previous one: an EEPROM that is busy ignores what it is sent.
TEST_P(ChipEepromTest, WritesTheBytesAfterTheAddressOneByOneOnceTheChipIsReady) {
    sim::ChipProfile profile = typeTwoChip;
    // A busy time well above zero makes a write sent too early show up as ignored by the chip.
    profile.eepromWriteTime = 20ms;
    Start(profile);
    SteppedTime time(*bus);
    struct Case {
        std::vector<UCHAR> buffer;  // address, then data
        std::map<UCHAR, UCHAR> written;
    };
    const Case cases[] = {
        {{}, {}},
        {{0x40}, {}},
        {{0x40, 0xA1}, {{0x40, 0xA1}}},
        {{0xFE, 1, 2, 3}, {{0xFE, 1}, {0xFF, 2}, {0x00, 3}}},  // the address wraps in a byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buffer.size());
        const auto before = Eeprom();
        bus->ClearLog(pdo);
        std::vector<UCHAR> buffer = c.buffer;
        // data() of an empty vector may be null, and a null buffer is a separate case below.
        // Padding to one byte keeps the pointer valid while the length passed on is still 0.
        buffer.resize(std::max<size_t>(buffer.size(), 1), 0xCC);  // never read for length 0
        const ULONGLONG start = KeQueryInterruptTime();
        EXPECT_EQ(USB2SER_EEPROM_Write(fdo, buffer.data(), ULONG(c.buffer.size())), STATUS_SUCCESS);
        auto expected = before;
        for (auto [address, value] : c.written) expected[address] = value;
        EXPECT_EQ(Eeprom(), expected);
        // Correct contents alone would not show that the routine waited; this counter shows that
        // no byte was sent to a busy chip.
        EXPECT_EQ(Chip([](sim::BridgeChip& chip) { return chip.eepromWritesIgnored; }), 0);
        EXPECT_EQ(EepromWrites(), c.written.size());
        if (c.written.empty()) {
            EXPECT_TRUE(Controls().empty());
        }
        // Only the gaps between writes are certain to be waited for, not the busy time after the
        // last one. Three bytes have two gaps: 2 * 20 ms, or 400000 ticks of 100 ns.
        if (c.written.size() > 1) {
            EXPECT_GE(KeQueryInterruptTime() - start, (c.written.size() - 1) * 20 * 10000);
        }
    }
    EXPECT_EQ(USB2SER_EEPROM_Write(fdo, nullptr, 4), STATUS_INVALID_PARAMETER);
}

// A write that fails, for lack of memory too, ends the write: going on would put the following
// bytes at the wrong addresses or report the hole as success.
TEST_P(ChipEepromTest, TheFirstFailedWriteEndsTheWriteWithItsStatus) {
    sim::ChipProfile profile = typeTwoChip;
    // With no busy polls the number of allocations per byte is fixed, which the "no memory" case
    // relies on to hit the right one.
    profile.eepromBusyPolls = 0;  // one status poll per byte
    Start(profile);
    struct Case {
        const char* name;
        std::function<void()> breakSecondWrite;
        NTSTATUS status;
    };
    const std::vector<Case> cases = {
        {"stall",
         [&] {
             // The count lives inside the predicate: the first byte write makes n 1 and passes,
             // the second makes it 2 and fails. Polls do not advance it, because isEepromWrite is
             // tested first.
             bus->AddFault(pdo, {.matches =
                                     [n = 0](const sim::LoggedRequest& r) mutable {
                                         return isEepromWrite(r) && ++n == 2;
                                     },
                                 .times = 1});
         },
         STATUS_UNSUCCESSFUL},
        {"no memory",
         [&] {
             // each byte: the status poll's URB, then the write's URB
             ksim::InjectPoolFailuresForTag(BRX2COM_POOL_TAG);
             // Three allocations succeed (poll and write of byte one, poll of byte two) and the
             // fourth, the write of byte two, fails.
             ksim::InjectPoolFailures(3, 1);
         },
         STATUS_NO_MEMORY},
    };
    Chip([](sim::BridgeChip& chip) { chip.eeprom.fill(0); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UCHAR buffer[] = {0x10, 0xA0, 0xA1, 0xA2};
        c.breakSecondWrite();
        EXPECT_EQ(USB2SER_EEPROM_Write(fdo, buffer, sizeof buffer), c.status);
        // Disarms the injection, so that a failure left unused cannot reach the next case.
        ksim::InjectPoolFailures(0, 0);
        const auto eeprom = Eeprom();
        // 0xA0 was written before the failure and stays. Address 0x12 must still be zero as well:
        // 0xA2 there would mean the routine went on past the failed byte.
        EXPECT_EQ(eeprom[0x10], 0xA0);
        EXPECT_EQ(eeprom[0x11], 0);
        EXPECT_EQ(eeprom[0x12], 0);
        Chip([](sim::BridgeChip& chip) { chip.eeprom.fill(0); });
    }
}

// The limit is measured on the kernel's interrupt time, in ticks of 100 ns: at least 10000000
// ticks (1 s) and less than 15000000 (1.5 s).
TEST_P(ChipEepromTest, AStuckBusyBitEndsReadsAndWritesAfterOneSecond) {
    Start();
    Chip([](sim::BridgeChip& chip) { chip.SetEepromNeverReady(true); });
    SteppedTime time(*bus);
    const std::vector<std::pair<const char*, std::function<NTSTATUS()>>> calls = {
        {"write",
         [&] {
             UCHAR buffer[] = {0x10, 0xA0};
             return USB2SER_EEPROM_Write(fdo, buffer, sizeof buffer);
         }},
        {"read",
         [&] {
             UCHAR buffer[] = {0x10, 0x00};
             // Starts nonzero so that the zero expected afterwards must have been stored by the
             // routine.
             ULONG read = 9;
             const NTSTATUS status = USB2SER_EEPROM_ReadData(fdo, buffer, sizeof buffer, &read);
             EXPECT_EQ(read, 0u);
             return status;
         }},
    };
    for (const auto& [name, call] : calls) {
        const ULONGLONG start = KeQueryInterruptTime();
        EXPECT_EQ(call(), STATUS_IO_TIMEOUT) << name;
        const ULONGLONG waited = KeQueryInterruptTime() - start;
        EXPECT_GE(waited, 1000ULL * 10000) << name;
        EXPECT_LT(waited, 1500ULL * 10000) << name;
    }
    // The write gave up while waiting for the chip to be ready, before sending its data byte.
    EXPECT_EQ(EepromWrites(), 0u);
}

TEST_P(ChipEepromTest, ReadsOfZeroOneAndSeveralBytesAndTheirFailures) {
    Start();
    Chip([](sim::BridgeChip& chip) {
        chip.eeprom[0x20] = 0xB0, chip.eeprom[0x21] = 0xB1, chip.eeprom[0x22] = 0xB2;
    });
    struct Case {
        ULONG length;
        std::vector<UCHAR> expected;
    };
    // The length counts data bytes only, unlike a write's, which includes the address. Length 0
    // leaves the address 0x20 in place, length 1 replaces just that byte with 0xB0, and length 3
    // fills the buffer.
    for (const Case& c :
         {Case{0, {0x20, 0x00, 0xCC}}, Case{1, {0xB0, 0x00, 0xCC}}, Case{3, {0xB0, 0xB1, 0xB2}}}) {
        std::vector<UCHAR> buffer = {0x20, 0x00, 0xCC};
        ULONG read = 99;
        EXPECT_EQ(USB2SER_EEPROM_ReadData(fdo, buffer.data(), c.length, &read), STATUS_SUCCESS);
        EXPECT_EQ(read, c.length);
        EXPECT_EQ(buffer, c.expected) << c.length;
    }
    ULONG read = 99;
    // A null buffer gives STATUS_NO_MEMORY here, where the write routine answers
    // STATUS_INVALID_PARAMETER; the count is set to zero even so.
    EXPECT_EQ(USB2SER_EEPROM_ReadData(fdo, nullptr, 3, &read), STATUS_NO_MEMORY);
    EXPECT_EQ(read, 0u);
    UCHAR status = 0xCC;
    read = 99;
    EXPECT_EQ(USB2SER_EEPROM_ReadStatus(fdo, nullptr, 1, &read), STATUS_NO_MEMORY);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(USB2SER_EEPROM_ReadStatus(fdo, &status, 1, &read), STATUS_SUCCESS);
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(status, 0);

    // The first byte fails, the last succeeds: the read is not reported as done.
    bus->AddFault(pdo,
                  {.matches = [](const sim::LoggedRequest& r) { return r.setup.wValue == 0x8383; },
                   .times = 1});
    // The fault is used up by the first of the three reads. Only the status and the count are
    // checked afterwards, not what the buffer holds.
    std::vector<UCHAR> buffer = {0x20, 0x00, 0xCC};
    read = 99;
    EXPECT_EQ(USB2SER_EEPROM_ReadData(fdo, buffer.data(), 3, &read), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(read, 0u);
}
}  // namespace
