/*
 * Tests how a serial state block becomes the line coding sent to the chip. A call to
 * USB2SER_ApplyLineCoding brings a block and a change code: the code decides which parts come from
 * the new block and which from the state stored in the device extension, and the new block then
 * becomes the stored state. The tests look at the same event from several sides, namely the chip's
 * coding, the logged control request, the caller's block and the extension. Because stored state
 * carries over from call to call, the order of the steps matters wherever several calls share one
 * started device.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "driver/chip/ChipControl.h"
#include "driver/tests/ChipControlFixture.h"
#include "driver/tests/SteppedTime.h"

namespace {
using namespace std::chrono_literals;
using LineCodingTest = ChipControlTest;
BRX2COM_TEST_IN_BOTH_MODES(LineCodingTest);
using Block = std::array<UCHAR, SERIAL_STATE_SIZE>;

// A serial state block whose uninterpreted bytes carry a pattern, so that a lost byte shows.
Block block(ULONG rate, UCHAR dataBits = 8, UCHAR parity = 0, UCHAR stopBits = 0) {
    Block b;
    for (size_t i = 0; i < b.size(); ++i) b[i] = UCHAR(0xA0 + i);
    std::memcpy(b.data() + SERIAL_STATE_BAUD_RATE, &rate, sizeof rate);
    b[SERIAL_STATE_DATA_BITS] = dataBits;
    b[SERIAL_STATE_PARITY] = parity;
    b[SERIAL_STATE_STOP_BITS] = stopBits;
    return b;
}

// Copied byte by byte because the field lies inside a byte array, where nothing promises the
// alignment of a ULONG.
ULONG rateOf(const UCHAR* b) {
    ULONG rate;
    std::memcpy(&rate, b + SERIAL_STATE_BAUD_RATE, sizeof rate);
    return rate;
}

// The seven data bytes of the request: the rate with its lowest byte first, then stop bits, parity
// and data bits. 9600 is 0x2580 and starts with 0x80, 0x25, 0, 0.
std::vector<UCHAR> codingBytes(ULONG rate, UCHAR stopBits, UCHAR parity, UCHAR dataBits) {
    return {UCHAR(rate), UCHAR(rate >> 8), UCHAR(rate >> 16), UCHAR(rate >> 24),
            stopBits,    parity,           dataBits};
}

// The table runs from the highest rate at index 0 down to 75 at index 33. Between 230400 and
// 268800 the midpoint is 249600: that rate goes down, and 249601 goes up. Rates outside the table
// get its nearest end.
TEST(BaudRateTableTest, AnUnlistedRateGetsTheNearestListedOneAndTheLowerAtTheMidpoint) {
    struct Case {
        ULONG requested;
        BOOLEAN listed;
        ULONG chosen;
        ULONG index;
    };
    const Case cases[] = {
        {9600, TRUE, 9600, 23},
        {6000000, TRUE, 6000000, 0},
        {75, TRUE, 75, 33},
        {250000, FALSE, 268800, 11},
        {249600, FALSE, 230400, 12},
        {249601, FALSE, 268800, 11},
        {9601, FALSE, 9600, 23},
        {100, FALSE, 75, 33},
        {74, FALSE, 75, 33},
        {0, FALSE, 75, 33},
        {7000000, FALSE, 6000000, 0},
        {6000001, FALSE, 6000000, 0},
        {0xFFFFFFFF, FALSE, 6000000, 0},
    };
    for (const auto& c : cases) {
        ULONG rate = c.requested;
        // No listed rate has index 99, so a call that leaves the index unset shows.
        ULONG index = 99;
        EXPECT_EQ(USB2SER_FindAvailBaudRate(&rate, &index), c.listed) << c.requested;
        EXPECT_EQ(rate, c.chosen) << c.requested;
        EXPECT_EQ(index, c.index) << c.requested;
    }
}

TEST_P(LineCodingTest, TheRequestedRateIsChosenSentAndWrittenBack) {
    struct Case {
        const char* name;
        sim::ChipProfile profile;
        const char* extendedTable;
        ULONG requested;
        ULONG sent;       // the line coding's rate field
        ULONG blockRate;  // what the caller's block says afterwards
    };
    // An extended table is a list of "rate,value" pairs, and the value is sent as an unsigned
    // 32-bit number: -2147483000 becomes 0x80000288. A match on type 2 also keeps the asked rate
    // in the block, 250000 and not 268800. Type 0 ignores the table.
    const Case cases[] = {
        {"9600 on type 0", typeZeroChip, "", 9600, 9600, 9600},
        {"9600 on type 2", typeTwoChip, "", 9600, 9600, 9600},
        {"250000 on type 0", typeZeroChip, "", 250000, 268800, 268800},
        {"250000 on type 0, extended table", typeZeroChip, "250000,-2147483000", 250000, 268800,
         268800},
        {"250000 on type 2", typeTwoChip, "", 250000, 0x80000459, 268800},
        {"250000 on type 2, extended table", typeTwoChip, "115200,1 250000,-2147483000", 250000,
         0x80000288, 250000},
        {"249600 midpoint", typeZeroChip, "", 249600, 230400, 230400},
        {"100 on type 0", typeZeroChip, "", 100, 75, 75},
        {"7000000 on type 0", typeZeroChip, "", 7000000, 6000000, 6000000},
        {"7000000 on type 2", typeTwoChip, "", 7000000, 0x80000040, 6000000},
        {"115200 on type 2 is not coded", typeTwoChip, "", 115200, 115200, 115200},
        {"128000 on type 2 is coded", typeTwoChip, "", 128000, 0x800004BB, 128000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.profile);
        USB2SER_SetExtBaudRateTable(c.extendedTable);
        // Stored and requested blocks differ in data bits, parity and stop bits, so the coding
        // sent shows which of the two each value came from.
        const Block stored = block(1200, 7, 2, 2);
        std::memcpy(extension->SerialState, stored.data(), SERIAL_STATE_SIZE);
        Block requested = block(c.requested, 5, 0, 0);
        {
            SteppedTime time(*bus);  // the settling wait after a change of rate
            EXPECT_EQ(USB2SER_ApplyLineCoding(fdo, requested.data(), SERIAL_CHANGE_BAUD_RATE),
                      STATUS_SUCCESS);
        }

        // the chip has it when the call returns; stop bits, parity and data bits are the stored
        EXPECT_EQ(Chip([](sim::BridgeChip& chip) { return chip.Coding(); }),
                  (sim::LineCoding{c.sent, 2, 2, 7}));
        const auto controls = Controls();
        ASSERT_EQ(controls.size(), 1u);
        EXPECT_EQ(controls[0].setup, packet::lineCoding());
        EXPECT_EQ(controls[0].data, codingBytes(c.sent, 2, 2, 7));
        // The caller's block changes only in its rate. The whole block, with its own 5 data bits,
        // then replaces the stored state, although the chip was just sent the old 7.
        Block expected = block(c.blockRate, 5, 0, 0);
        EXPECT_EQ(requested, expected);
        EXPECT_EQ(0, std::memcmp(extension->SerialState, expected.data(), SERIAL_STATE_SIZE));
        EXPECT_EQ(extension->LastBaudRate, c.blockRate);
        // Each case starts a device with its own chip type, so the present one has to go first.
        Remove();
    }
}

// A rate of zero is accepted but treated as no request. The chip, the last rate and the caller's
// block all stay as they were.
TEST_P(LineCodingTest, ARateOfZeroSendsNothingAndKeepsTheLastRate) {
    Start();
    Block first = block(9600);
    USB2SER_ApplyLineCoding(fdo, first.data(), SERIAL_CHANGE_BAUD_RATE);
    // Drops the request of the first call, so the empty list below speaks for the second one
    // alone.
    bus->ClearLog(pdo);
    Block zero = block(0);
    EXPECT_EQ(USB2SER_ApplyLineCoding(fdo, zero.data(), SERIAL_CHANGE_BAUD_RATE), STATUS_SUCCESS);
    EXPECT_TRUE(Controls().empty());
    EXPECT_EQ(rateOf(zero.data()), 0u);
    EXPECT_EQ(extension->LastBaudRate, 9600u);
    EXPECT_EQ(Chip([](sim::BridgeChip& chip) { return chip.Coding().rate; }), 9600u);
}

// A line-control change keeps the rate in use: after an unlisted rate that is the chosen rate,
// not the one first asked for. Any other change sends the stored coding again, which is the last
// block's, its rate included.
TEST_P(LineCodingTest, LineControlKeepsTheRateInUseAndOtherChangesResendTheStoredCoding) {
    Start(typeZeroChip);
    SteppedTime time(*bus);
    Block rate = block(250000);
    USB2SER_ApplyLineCoding(fdo, rate.data(), SERIAL_CHANGE_BAUD_RATE);
    bus->ClearLog(pdo);
    struct Step {
        Block block;
        UCHAR change;
        sim::LineCoding sent;
    };
    // Step by step: the first sends 268800, the rate in use, with its own line control, and stores
    // 300. The second sends that stored 300 with 2, 1, 7 and stores 19200. The third sends 19200
    // with 1, 4, 5, the second's values, and never its own.
    const Step steps[] = {
        {block(300, 7, 1, 2), SERIAL_CHANGE_LINE_CONTROL, {268800, 2, 1, 7}},
        {block(19200, 5, 4, 1), 0, {300, 2, 1, 7}},
        {block(19200, 6, 3, 0), 7, {19200, 1, 4, 5}},
    };
    for (const auto& step : steps) {
        // Slows down one request in each step, so the look at the chip right after the call also
        // covers a transfer that takes time.
        bus->AddFault(pdo, {.matches = [](const sim::LoggedRequest&) { return true; },
                            .kind = sim::FaultKind::Delay,
                            .delay = 50ms,
                            .times = 1});
        Block sent = step.block;
        EXPECT_EQ(USB2SER_ApplyLineCoding(fdo, sent.data(), step.change), STATUS_SUCCESS);
        EXPECT_EQ(Chip([](sim::BridgeChip& chip) { return chip.Coding(); }), step.sent);
        EXPECT_EQ(sent, step.block);  // only a rate change writes into the block
        EXPECT_EQ(extension->LastBaudRate, rateOf(step.block.data()));
    }
    EXPECT_EQ(Controls().size(), 3u);
}

TEST_P(LineCodingTest, TheRateSettlesForTwoHundredMillisecondsOnlyWhenItChanged) {
    Start(typeZeroChip);
    struct Step {
        const char* name;
        ULONG rate;
        UCHAR change;
        bool settles;
    };
    // The wait depends on the last rate recorded, not on the rate last sent: line control records
    // 19200, so asking for 19200 next doesn't wait. An unlisted rate is compared after the choice,
    // so the second 250000 equals the recorded 268800.
    const Step steps[] = {
        {"first rate", 9600, SERIAL_CHANGE_BAUD_RATE, true},
        {"same rate", 9600, SERIAL_CHANGE_BAUD_RATE, false},
        {"line control carrying another rate", 19200, SERIAL_CHANGE_LINE_CONTROL, false},
        {"the rate line control left", 19200, SERIAL_CHANGE_BAUD_RATE, false},
        {"unlisted rate", 250000, SERIAL_CHANGE_BAUD_RATE, true},
        {"the same unlisted rate", 250000, SERIAL_CHANGE_BAUD_RATE, false},
    };
    SteppedTime time(*bus);
    for (const auto& step : steps) {
        Block b = block(step.rate);
        const ULONGLONG start = KeQueryInterruptTime();
        USB2SER_ApplyLineCoding(fdo, b.data(), step.change);
        const ULONGLONG took = KeQueryInterruptTime() - start;
        if (step.settles) {
            // Interrupt time counts units of 100 ns, 10000 to the millisecond, so the limit is
            // 2000000.
            EXPECT_GE(took, 200ULL * 10000) << step.name;
        } else {
            EXPECT_LT(took, 200ULL * 10000) << step.name;
        }
    }
}

// Restoring sends the stored rate as it stands. On type 2, applying 250000 would send a coded
// value, but here the chip gets 250000 itself.
TEST_P(LineCodingTest, RestoreSendsTheStoredStateWithoutChoosingARate) {
    Start(typeTwoChip);
    const Block stored = block(250000, 8, 2, 1);
    std::memcpy(extension->SerialState, stored.data(), SERIAL_STATE_SIZE);
    EXPECT_EQ(USB2SER_RestoreState(fdo), STATUS_SUCCESS);
    EXPECT_EQ(Chip([](sim::BridgeChip& chip) { return chip.Coding(); }),
              (sim::LineCoding{250000, 1, 2, 8}));

    SteppedTime time(*bus);
    Block rate = block(7000000);
    USB2SER_ApplyLineCoding(fdo, rate.data(), SERIAL_CHANGE_BAUD_RATE);
    EXPECT_EQ(USB2SER_RestoreState(fdo), STATUS_SUCCESS);
    // Applying 7000000 stored the chosen 6000000, which restoring sends uncoded.
    EXPECT_EQ(Chip([](sim::BridgeChip& chip) { return chip.Coding().rate; }), 6000000u);
    // The fault matches any request, so the restore can't get through and must report the failure
    // to its caller.
    bus->AddFault(pdo, {.matches = [](const sim::LoggedRequest&) { return true; }});
    EXPECT_EQ(USB2SER_RestoreState(fdo), STATUS_UNSUCCESSFUL);
}
}  // namespace
