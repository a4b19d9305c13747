// The serial-port driver end to end: a program opens the cable's port, sets its line, moves
// data through a loop-back plug on the simulated chip, sees the modem lines and learns of the
// cable's removal; on both system modes.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "driver/kernel/ConfigManager.h"
#include "driver/kernel/Pool.h"
#include "driver/kernel/Thread.h"
#include "driver/serport/SerialPortDriver.h"
#include "driver/sim/SerialSide.h"
#include "driver/sim/SteppedClock.h"
#include "driver/tests/DriverFixture.h"
#include "driver/tests/SteppedTime.h"

namespace {
using namespace std::chrono_literals;
using namespace serport;

class SerialPortDriverTest : public DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        {
            SteppedTime time(*bus);  // the EEPROM polls of the start
            pdo = PlugAndStart();
        }
        side = std::make_unique<sim::SerialSide>(*bus, pdo);
        driver = std::make_unique<SerialPortDriver>();
    }
    void TearDown() override {
        port.reset();
        driver.reset();
        clock.reset();
        if (pdo != nullptr) RemoveAndUnplug(pdo);
        DriverTest::TearDown();
    }
    // Idle steps of about 16 character times.
    void RunClock(ULONG rate = 9600) {
        clock = std::make_unique<sim::SteppedClock>(
            *bus, std::chrono::microseconds(160'000'000 / rate + 1));
    }
    void Open(PortOptions options = {}) {
        auto opened = driver->Open(5, std::move(options));
        ASSERT_NE(opened.port, nullptr) << opened.error;
        port = std::move(opened.port);
    }
    // Reads until `count` bytes came or a read ends otherwise than with data.
    std::vector<UCHAR> ReadAll(size_t count, Timeout each = 10s) {
        std::vector<UCHAR> bytes(count);
        size_t got = 0;
        while (got < count) {
            const IoResult read = port->Read(bytes.data() + got, count - got, each);
            if (read.status != IoStatus::Done) break;
            got += read.bytes;
        }
        bytes.resize(got);
        return bytes;
    }
    template <typename Condition>
    static bool Eventually(Condition condition) {
        for (int i = 0; i < 5000 && !condition(); ++i) std::this_thread::sleep_for(1ms);
        return condition();
    }

    PDEVICE_OBJECT pdo = nullptr;
    std::unique_ptr<sim::SerialSide> side;
    std::unique_ptr<SerialPortDriver> driver;
    std::unique_ptr<sim::SteppedClock> clock;
    std::unique_ptr<SerialPort> port;
};
BRX2COM_TEST_IN_BOTH_MODES(SerialPortDriverTest);

PortOptions AtRate(ULONG rate) {
    PortOptions options;
    options.line.baudRate = rate;
    return options;
}

std::vector<UCHAR> Pattern(size_t count) {
    std::vector<UCHAR> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = UCHAR((i * 131) ^ (i >> 8));
    return bytes;
}

// 64 KiB written in chunks come back byte for byte. The line sets the pace: on the simulated
// clock the transfer takes the line's time for 655 360 bits, and not much more.
TEST_P(SerialPortDriverTest, SixtyFourKibibytesComeBackThroughALoopBackByteForByte) {
    struct Case {
        const char* name;
        ULONG rate;
    };
    constexpr size_t total = 64 * 1024;
    constexpr size_t chunk = 1000;
    for (const Case c : {Case{"9600 8N1", 9600}, Case{"6 Mbaud 8N1", 6000000}}) {
        SCOPED_TRACE(c.name);
        side->SetLoopBack(true);
        RunClock(c.rate);
        Open(AtRate(c.rate));
        EXPECT_EQ(port->Line(), (LineSettings{.baudRate = c.rate}));
        const auto sent = Pattern(total);
        const ULONGLONG start = KeQueryInterruptTime();
        const ksim::SimulationThread reading;  // the clock waits for this thread and the writer
        std::latch writing(1);
        std::thread writer([&] {
            const ksim::SimulationThread joined;
            writing.count_down();
            for (size_t at = 0; at < total; at += chunk) {
                const size_t count = std::min(chunk, total - at);
                ASSERT_EQ(port->Write(sent.data() + at, count, 60s).bytes, count);
            }
        });
        writing.wait();
        const auto received = ReadAll(total);
        const double took = double(KeQueryInterruptTime() - start) / 1e7;
        writer.join();
        EXPECT_TRUE(received == sent) << received.size() << " of " << total << " bytes back";
        const double lineTime = total * 10.0 / c.rate;
        EXPECT_GE(took, lineTime);
        EXPECT_LT(took, lineTime * 1.5);
        EXPECT_EQ(side->Overruns(), 0u);
        EXPECT_EQ(port->Statistics().receiveOverflow, 0u);
        port->Close();
        clock.reset();
    }
}

// Line settings, control lines, break and flow control reach the chip; the rate used is the
// nearest the chip offers. Modem lines the far end changes reach the program.
TEST_P(SerialPortDriverTest, SettingsReachTheChipAndModemLinesReachTheProgram) {
    RunClock();
    PortOptions options;
    options.line = {
        .baudRate = 250000, .dataBits = 7, .parity = Parity::Even, .stopBits = StopBits::Two};
    Open(options);
    EXPECT_EQ(port->Line().baudRate, 268800u);  // the nearest listed rate
    LineSettings reported;
    ASSERT_TRUE(port->QueryLine(reported));
    EXPECT_EQ(reported.dataBits, 7);
    EXPECT_EQ(reported.parity, Parity::Even);
    EXPECT_EQ(reported.stopBits, StopBits::Two);
    EXPECT_TRUE(side->Dtr());
    ASSERT_TRUE(port->SetDtr(false));
    ASSERT_TRUE(port->SetBreak(true));
    ASSERT_TRUE(port->SetFlowControl(FlowControl::Hardware));
    ASSERT_TRUE(Eventually([&] {
        return !side->Dtr() && side->BreakOn() && bus->WithChip(pdo, [](sim::BridgeChip& chip) {
            return chip.Flow();
        }) == sim::FlowControl::Hardware;
    }));

    struct Step {
        sim::ModemLines lines;
        ModemStatus seen;
    };
    const Step steps[] = {
        {{.cts = true, .dsr = true}, {.cts = true, .dsr = true}},
        {{.cts = true, .ri = true}, {.cts = true, .ri = true}},
        {{.dcd = true}, {.dcd = true}},
    };
    for (const auto& step : steps) {
        side->SetLines(step.lines);
        ASSERT_TRUE(Eventually([&] { return port->GetModemStatus() == step.seen; }));
    }
    EXPECT_EQ(port->Statistics().modemStatusReports, std::size(steps));
}

// The chip's last report is given to a port as it opens.
TEST_P(SerialPortDriverTest, AReopenedPortLearnsTheModemLinesAtOnce) {
    RunClock();
    Open();
    side->SetLines({.dsr = true, .dcd = true});
    ASSERT_TRUE(Eventually([&] { return port->GetModemStatus().dcd; }));
    port->Close();
    Open();
    EXPECT_EQ(port->GetModemStatus(), (ModemStatus{.dsr = true, .dcd = true}));
}

// Pulled in the middle of a transfer: the program is told once, what arrived is still read,
// reads and writes end with CableRemoved, no call comes for the port after the removal, and
// closing the port lets its kept node go. On the real-time clock, so that the 8.5 s the line
// needs for the transfer cannot pass while a loaded machine holds this thread up.
TEST_P(SerialPortDriverTest, RemovalInTheMiddleOfATransferIsToldAndLeavesNothing) {
    std::atomic<int> told{0};
    side->SetLoopBack(true);
    PortOptions options;
    options.cableRemoved = [&](LONG number) { told += number == 5 ? 1 : 100; };
    Open(options);
    const auto sent = Pattern(8 * 1024);
    ASSERT_EQ(port->Write(sent.data(), sent.size(), 1s).status, IoStatus::Done);
    ASSERT_TRUE(Eventually([&] { return port->Available() >= 100; }));
    PullCable(pdo);
    pdo = nullptr;
    EXPECT_EQ(told.load(), 1);
    EXPECT_TRUE(port->CableRemoved());
    const auto received = ReadAll(sent.size());
    EXPECT_LT(received.size(), sent.size());
    EXPECT_TRUE(std::equal(received.begin(), received.end(), sent.begin()));
    UCHAR byte;
    EXPECT_EQ(port->Read(&byte, 1, 1s).status, IoStatus::CableRemoved);
    EXPECT_EQ(port->Write(&byte, 1, 1s).status, IoStatus::CableRemoved);
    EXPECT_FALSE(port->SetDtr(true));
    EXPECT_NE(port->SetDtr(true).message.find("unplugged"), std::string::npos);
    EXPECT_EQ(port->Statistics().callsAfterRemoval, 0u);
    EXPECT_EQ(ksim::DevNodeCount(), 1u);  // kept while the port is open
    port->Close();
    EXPECT_EQ(ksim::DevNodeCount(), 0u);
}

// A chunk brx2com cannot start (no memory) stays queued; flushing offers it again.
TEST_P(SerialPortDriverTest, AChunkRefusedForWantOfMemoryIsSentLater) {
    RunClock();
    Open();
    ksim::InjectPoolFailuresForTag(BRX2COM_POOL_TAG);
    ksim::InjectPoolFailures(0, 1);
    const auto sent = Pattern(300);
    ASSERT_EQ(port->Write(sent.data(), sent.size(), 1s).status, IoStatus::Done);
    ASSERT_TRUE(Eventually([] { return ksim::PoolFailuresLeft() == 0; }));
    ksim::InjectPoolFailures(0, 0);
    EXPECT_EQ(port->Flush(10s), IoStatus::Done);
    std::vector<UCHAR> out;
    ASSERT_TRUE(Eventually([&] {
        const auto more = side->TakeReceived();
        out.insert(out.end(), more.begin(), more.end());
        return out.size() == sent.size();
    }));
    EXPECT_EQ(out, sent);
    EXPECT_EQ(port->Statistics().bytesSent, sent.size());
}

// Reads wait on the kernel clock; a full receive queue loses what comes more and counts it.
TEST_P(SerialPortDriverTest, ReadsWaitUpToTheirTimeAndAFullQueueCountsWhatItLost) {
    RunClock();
    PortOptions options;
    options.receiveQueueSize = 16;
    Open(options);
    UCHAR bytes[100];
    const ULONGLONG start = KeQueryInterruptTime();
    EXPECT_EQ(port->Read(bytes, sizeof bytes, 500ms).status, IoStatus::TimedOut);
    EXPECT_GE(KeQueryInterruptTime() - start, 500ULL * 10000);
    EXPECT_EQ(port->WaitForData(0ms), IoStatus::TimedOut);
    side->Send(Pattern(100));
    ASSERT_TRUE(Eventually([&] { return port->Statistics().receiveOverflow == 84; }));
    EXPECT_EQ(port->WaitForData(0ms), IoStatus::Done);
    const IoResult read = port->Read(bytes, sizeof bytes, 0ms);
    EXPECT_EQ(read.bytes, 16u);
    EXPECT_TRUE(std::equal(bytes, bytes + 16, Pattern(16).begin()));
}

TEST_P(SerialPortDriverTest, WhatCannotBeOpenedOrUsedIsSaidInWords) {
    struct Case {
        LONG number;
        const char* says;
    };
    for (const Case c : {Case{300, "no such port"}, Case{-1, "no such port"},
                         Case{4, "no cable serves this port"}}) {
        const auto opened = driver->Open(c.number);
        EXPECT_EQ(opened.port, nullptr);
        EXPECT_NE(opened.error.find(c.says), std::string::npos) << opened.error;
    }
    Open();
    const auto again = driver->Open(5);
    EXPECT_EQ(again.port, nullptr);
    EXPECT_NE(again.error.find("open already"), std::string::npos) << again.error;
    port->Close();
    UCHAR byte = 0;
    EXPECT_EQ(port->Write(&byte, 1, 0ms).status, IoStatus::Closed);
    EXPECT_EQ(port->Read(&byte, 1, 0ms).status, IoStatus::Closed);
    EXPECT_NE(port->SetRts(true).message.find("closed"), std::string::npos);
    Open();  // the number is free again
}
}  // namespace
