// The simulated chip's serial side: bytes leave its line at the line rate on the kernel clock,
// bytes coming in are handed to bulk IN transfers in packets, its receive buffer overflows
// when nobody reads, its modem lines reach the status packet, hardware flow control holds data
// back, a loop-back plug returns what it sends, and without power the chip loses its buffers.
#include <gtest/gtest.h>

#include <thread>

#include "driver/chip/ChipControl.h"
#include "driver/kernel/Clock.h"
#include "driver/sim/ChipUart.h"
#include "driver/sim/SerialSide.h"
#include "driver/sim/SteppedClock.h"
#include "driver/tests/DriverFixture.h"
#include "driver/usb/UsbRequests.h"

namespace {
using namespace std::chrono_literals;

class DataPathTest : public DriverTest {
  protected:
    void TearDown() override {
        ksim::SetClockSpeed(1);
        if (pdo != nullptr) RemoveAndUnplug(pdo);
        DriverTest::TearDown();
    }
    void Start(const sim::ChipProfile& profile = {}) {
        pdo = PlugAndStart(profile);
        fdo = FdoOf(pdo);
        port = ExtensionOf(pdo)->PortNumber;
        side = std::make_unique<sim::SerialSide>(*bus, pdo);
    }
    // SET_LINE_CODING as it goes to the chip (the rate field as given, no waits).
    void SetCoding(ULONG rateField, UCHAR stopBits, UCHAR parity, UCHAR dataBits) {
        UCHAR coding[7] = {UCHAR(rateField),
                           UCHAR(rateField >> 8),
                           UCHAR(rateField >> 16),
                           UCHAR(rateField >> 24),
                           stopBits,
                           parity,
                           dataBits};
        ASSERT_EQ(USB2SER_ClassRequest(fdo, FALSE, 0x20, 0, coding, sizeof coding, nullptr),
                  STATUS_SUCCESS);
    }
    void Write(const std::vector<UCHAR>& bytes) {
        std::vector<UCHAR> copy = bytes;
        ASSERT_TRUE(WriteForSerport(copy.data(), ULONG(copy.size()), port));
    }
    // Moves the stopped clock on and lets the bus do what has become due.
    void Advance(std::chrono::microseconds step) {
        ksim::AdvanceClock(step);
        bus->ClockMoved();
        ASSERT_TRUE(bus->WaitUntilIdle());
    }
    // Polls in real time; the simulated clock is someone else's business. The limit is far
    // beyond what a loaded machine needs.
    template <typename Condition>
    bool Eventually(Condition condition, std::chrono::milliseconds limit = 30s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(200us);
        }
        return true;
    }
    std::vector<UCHAR> Received() {
        std::vector<UCHAR> bytes;
        for (const auto& call : serial->ReadCalls())
            bytes.insert(bytes.end(), call.data.begin(), call.data.end());
        return bytes;
    }
    std::vector<size_t> ReadSizes() {
        std::vector<size_t> sizes;
        for (const auto& call : serial->ReadCalls()) sizes.push_back(call.data.size());
        return sizes;
    }

    PDEVICE_OBJECT pdo = nullptr;
    PDEVICE_OBJECT fdo = nullptr;
    LONG port = -1;
    std::unique_ptr<sim::SerialSide> side;
};
BRX2COM_TEST_IN_BOTH_MODES(DataPathTest);

std::vector<UCHAR> Numbered(size_t count) {
    std::vector<UCHAR> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = UCHAR(i * 7 + i / 256);
    return bytes;
}

// Character times: start bit, data bits, parity, stop bits at the rate; on a type-2 chip a rate
// code above 115200 is a divisor of the chip's clock (0x80000040: 6 Mbaud).
TEST_P(DataPathTest, BytesLeaveTheLineOneCharacterTimeApartOnTheKernelClock) {
    struct Case {
        const char* name;
        ULONG rateField;
        UCHAR stopBits, parity, dataBits;
        std::chrono::microseconds first, second;
        size_t sentByFirst, sentBySecond;
    };
    const Case cases[] = {
        {"9600 8N1: 1041.7 us", 9600, 0, 0, 8, 10ms, 20ms, 9, 19},
        {"9600 7E2: 1145.8 us", 9600, 2, 2, 7, 10ms, 20ms, 8, 17},
        {"300 8N1: 33.3 ms", 300, 0, 0, 8, 990ms, 1510ms, 29, 45},
        {"9600 by code: 1040 us", 0x8000089C, 0, 0, 8, 10ms, 52500us, 9, 50},
        {"6 Mbaud by code: 1.667 us", 0x80000040, 0, 0, 8, 100us, 400us, 60, 240},
    };
    Start();
    ASSERT_TRUE(COMOpenedForSerport(TRUE, port));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetCoding(c.rateField, c.stopBits, c.parity, c.dataBits);
        ksim::SetClockSpeed(0);
        Write(Numbered(c.sentBySecond + 5));
        ASSERT_TRUE(bus->WaitUntilIdle());
        EXPECT_TRUE(side->TakeReceived().empty());
        Advance(c.first);
        EXPECT_EQ(side->TakeReceived().size(), c.sentByFirst);
        Advance(c.second - c.first);
        EXPECT_EQ(side->TakeReceived().size(), c.sentBySecond - c.sentByFirst);
        Advance(1s);  // the rest goes, and the write completes
        ASSERT_TRUE(Eventually([&] { return ExtensionOf(pdo)->WritesInFlight == 0; }));
        EXPECT_EQ(side->TakeReceived().size(), 5u);
        ksim::SetClockSpeed(1);
    }
}

// The write transfer completes when the chip has taken its last byte: a chunk larger than the
// transmit buffer waits until enough of the buffer has gone out on the line.
TEST_P(DataPathTest, AWriteLargerThanTheTransmitBufferCompletesAsTheLineMakesRoom) {
    Start();
    ASSERT_TRUE(COMOpenedForSerport(TRUE, port));
    ksim::SetClockSpeed(0);
    Write(Numbered(600));  // 256 fit; 344 wait for 344 character times (358.3 ms at 9600)
    ASSERT_TRUE(bus->WaitUntilIdle());
    for (int ms = 0; ms < 358; ++ms) Advance(1ms);
    EXPECT_EQ(bus->PendingRequests(pdo, sim::writeEndpoint), 1u);
    Advance(1ms);
    ASSERT_TRUE(Eventually([&] { return bus->PendingRequests(pdo, sim::writeEndpoint) == 0; }));
    EXPECT_EQ(side->TransmitBuffered(), 256u);
    EXPECT_EQ(bus->SerialOutput(pdo), Numbered(600));
}

// The chip answers a read with full 64-byte packets while it has them and ends it with a short
// (or, after full packets, an empty) packet once its line has been quiet.
TEST_P(DataPathTest, AReadTakesAtMostItsLengthInFullPacketsAndEndsWithAShortOne) {
    struct Case {
        size_t sent;
        std::vector<size_t> reads;
    };
    const Case cases[] = {{10, {10}}, {64, {64}}, {300, {256, 44}}, {512, {256, 256}}};
    Start();
    ASSERT_TRUE(COMOpenedForSerport(TRUE, port));
    sim::SteppedClock clock(*bus, 1ms);
    size_t total = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        serial->ReadCalls();
        const size_t before = ReadSizes().size();
        side->Send(Numbered(c.sent));
        total += c.sent;
        ASSERT_TRUE(Eventually([&] { return Received().size() == total; }));
        ASSERT_TRUE(bus->WaitUntilIdle());
        const auto sizes = ReadSizes();
        EXPECT_EQ(std::vector<size_t>(sizes.begin() + long(before), sizes.end()), c.reads);
    }
}

// Nobody reads while the port is closed: the chip keeps 256 bytes, loses the rest, counts them
// and says so in its next status packet (line-error byte 0x02).
TEST_P(DataPathTest, AFullReceiveBufferLosesWhatComesMoreAndReportsIt) {
    Start();
    sim::SteppedClock clock(*bus, 1ms);
    side->Send(Numbered(300));
    ASSERT_TRUE(Eventually([&] { return side->Overruns() == 44; }));
    EXPECT_EQ(side->ReceiveBuffered(), 256u);
    ASSERT_TRUE(COMOpenedForSerport(TRUE, port));
    ASSERT_TRUE(Eventually([&] { return Received().size() == 256; }));
    const auto sent = Numbered(300);
    EXPECT_EQ(Received(), std::vector<UCHAR>(sent.begin(), sent.begin() + 256));
    ASSERT_TRUE(Eventually([&] { return !serial->StatusCalls().empty(); }));
    EXPECT_EQ(serial->StatusCalls().front().statusWord, 0x0200);
}

// Byte 8: CTS 0x10, DSR 0x20, RI 0x40, DCD 0x80, and the changes since the last packet (0x01 CTS,
// 0x02 DSR, 0x04 RI going off, 0x08 DCD).
TEST_P(DataPathTest, ModemLinesComeUpInTheStatusPacket) {
    struct Step {
        sim::ModemLines lines;
        USHORT word;
    };
    const Step steps[] = {
        {{.cts = true}, 0x11},
        {{.cts = true, .dsr = true}, 0x32},
        {{}, 0x03},
        {{.ri = true}, 0x40},
        {{}, 0x04},
        {{.dcd = true}, 0x88},
    };
    Start();
    ASSERT_TRUE(COMOpenedForSerport(TRUE, port));
    for (const auto& step : steps) {
        side->SetLines(step.lines);
        ASSERT_TRUE(bus->WaitUntilIdle());
        ASSERT_FALSE(serial->StatusCalls().empty());
        EXPECT_EQ(serial->StatusCalls().back().statusWord, step.word);
    }
    EXPECT_EQ(serial->StatusCalls().size(), std::size(steps));
}

// With hardware flow control on, the chip sends only while CTS is on, and turns RTS off while
// its receive buffer is nearly full, so a far end that follows RTS loses nothing.
TEST_P(DataPathTest, HardwareFlowControlHoldsDataBackBothWays) {
    Start();
    ASSERT_TRUE(USB2SER_SetDCRState(TRUE, port));
    sim::SteppedClock clock(*bus, 1ms);
    ASSERT_TRUE(Eventually([&] {
        return bus->WithChip(
            pdo, [](sim::BridgeChip& chip) { return chip.Flow() == sim::FlowControl::Hardware; });
    }));
    side->FollowRts(true);
    side->Send(Numbered(1000));
    ASSERT_TRUE(Eventually([&] { return side->ReceiveBuffered() == 240; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(side->Rts());
    EXPECT_EQ(side->ReceiveBuffered(), 240u);
    ASSERT_TRUE(COMOpenedForSerport(TRUE, port));
    ASSERT_TRUE(Eventually([&] { return Received().size() == 1000; }));
    EXPECT_EQ(Received(), Numbered(1000));
    EXPECT_EQ(side->Overruns(), 0u);

    Write(Numbered(10));  // CTS is off: nothing leaves
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(side->TakeReceived().empty());
    side->SetLines({.cts = true});
    ASSERT_TRUE(Eventually([&] { return side->TransmitBuffered() == 0; }));
    EXPECT_EQ(side->TakeReceived(), Numbered(10));
}

TEST_P(DataPathTest, TheLoopBackPlugReturnsWhatIsSentAndMirrorsTheControlLines) {
    Start();
    side->SetLoopBack(true);
    ASSERT_TRUE(COMOpenedForSerport(TRUE, port));
    sim::SteppedClock clock(*bus, 1ms);
    ASSERT_TRUE(USB2SER_SetDTRState(TRUE, port));
    ASSERT_TRUE(Eventually([&] { return !serial->StatusCalls().empty(); }));
    EXPECT_EQ(serial->StatusCalls().back().statusWord, 0xAA);  // DSR and DCD on, both changed
    ASSERT_TRUE(USB2SER_SetRTSState(TRUE, port));
    ASSERT_TRUE(Eventually([&] { return serial->StatusCalls().size() == 2; }));
    EXPECT_EQ(serial->StatusCalls().back().statusWord, 0xB1);  // and CTS
    Write(Numbered(300));
    ASSERT_TRUE(Eventually([&] { return Received().size() == 300; }));
    EXPECT_EQ(Received(), Numbered(300));
    EXPECT_TRUE(side->TakeReceived().empty());  // nothing went past the plug
}
}  // namespace

namespace {
// Without power the chip loses what its buffers held, sends nothing and drops what arrives on
// its line meanwhile; with its power back it receives again.
TEST(ChipUartPowerTest, WithoutPowerTheBuffersAreLostAndNothingMoves) {
    constexpr ULONGLONG character = 10417;  // 10 bits at 9600 baud, in ticks, rounded up
    const std::vector<UCHAR> bytes = {'a', 'b', 'c'};
    sim::ChipUart uart(256, 256);
    uart.SetFrame(9600, 10, 0);
    uart.Send(bytes.data(), 2, 0);
    ASSERT_EQ(uart.Accept(bytes.data(), 3, 0), 3u);
    uart.CatchUp(2 * character);
    ASSERT_EQ(uart.ReceiveBuffered(), 2u);
    ASSERT_EQ(uart.TransmitBuffered(), 1u);

    uart.SetPowered(false, 2 * character);
    EXPECT_EQ(uart.ReceiveBuffered(), 0u);
    EXPECT_EQ(uart.TransmitBuffered(), 0u);
    uart.Send(bytes.data(), 3, 2 * character);
    uart.SetPowered(true, 6 * character);
    EXPECT_EQ(uart.ReceiveBuffered(), 0u);
    EXPECT_EQ(uart.Overruns(), 0u);
    EXPECT_EQ(uart.TakeOutput(6 * character), (std::vector<UCHAR>{'a', 'b'}));

    uart.Send(bytes.data() + 2, 1, 6 * character);
    uart.CatchUp(8 * character);
    EXPECT_EQ(uart.ReceiveBuffered(), 1u);
}
}  // namespace
