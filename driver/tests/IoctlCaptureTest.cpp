// Device I/O control, the receive capture: a program starts the transfers itself, collects what
// arrives on the chip's serial line, fetches it and stops the transfers again.
#include <gtest/gtest.h>

#include <thread>

#include "driver/device/DeviceExtension.h"
#include "driver/kernel/Interlocked.h"
#include "driver/kernel/Power.h"
#include "driver/sim/SerialSide.h"
#include "driver/tests/IoctlFixture.h"
#include "driver/tests/SteppedTime.h"

namespace {
using namespace std::chrono_literals;
using Bytes = std::vector<UCHAR>;

class IoctlCaptureTest : public IoctlTest {
  protected:
    // The base Start() has to run first, because the serial side is built on the bus and the
    // device object it sets up.
    void Start() {
        IoctlTest::Start();
        side = std::make_unique<sim::SerialSide>(*bus, pdo);
    }
    // Polls in real time until `count` bytes were captured; the limit is far beyond what a
    // loaded machine needs.
    bool Captured(LONG count) {
        // The deadline turns bytes that do not arrive into a failed assertion instead of a test
        // that hangs.
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (InterlockedRead(&extension->CaptureLength) < count)
            if (std::chrono::steady_clock::now() > end)
                return false;
            else
                std::this_thread::sleep_for(200us);
        return true;
    }
    // Exactly one request must be pending on each of the two endpoints, so a second set of
    // transfers fails this check just as a missing one does.
    bool ChainsRun() {
        return bus->PendingRequests(pdo, sim::statusEndpoint) == 1 &&
               bus->PendingRequests(pdo, sim::readEndpoint) == 1;
    }
    // Looks at both sides: nothing is pending on the bus, and the extension's status and read
    // slots are empty. The write slot is left out, so this can hold while a write is still
    // outstanding.
    bool NoChainRuns() {
        return bus->PendingRequests(pdo, sim::statusEndpoint) == 0 &&
               bus->PendingRequests(pdo, sim::readEndpoint) == 0 &&
               InterlockedReadPointer(&extension->TransferIrp[PIPE_KIND_STATUS]) == nullptr &&
               InterlockedReadPointer(&extension->TransferIrp[PIPE_KIND_READ]) == nullptr;
    }
    // Adds up the sizes over the recorded calls, so the result does not depend on how the bytes
    // were split among them.
    size_t BytesPassedUp() {
        size_t count = 0;
        for (const auto& call : serial->ReadCalls()) count += call.data.size();
        return count;
    }

    std::unique_ptr<sim::SerialSide> side;
};
BRX2COM_TEST_IN_BOTH_MODES(IoctlCaptureTest);

const Bytes reading = {'+', '0', '1', '2', '.', '3', '4', '\r', '\n'};

TEST_P(IoctlCaptureTest, BytesFromTheLineAreCapturedFetchedAndTheTransfersStopped) {
    Start();
    ASSERT_EQ(Ioctl(code::purge).status, STATUS_SUCCESS);
    ASSERT_EQ(Ioctl(code::start).status, STATUS_SUCCESS);
    EXPECT_TRUE(extension->PortIsOpen);
    // Waits for the read to reach the bus, as the answer to the start code alone does not show
    // that it is already pending.
    ASSERT_TRUE(bus->WaitForPending(pdo, sim::readEndpoint, 1));
    EXPECT_TRUE(ChainsRun());

    side->Send(reading);
    ASSERT_TRUE(Captured(LONG(reading.size())));
    // Too small a buffer takes nothing and leaves the capture running.
    IoctlReply reply = Ioctl(code::fetch, ULONG(reading.size() - 1));
    EXPECT_EQ(reply.status, STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(reply.information, 0u);
    EXPECT_TRUE(extension->CaptureMode);
    // One more byte after the refused fetch must bring the count from 9 to 10, which shows that
    // the refusal neither emptied nor ended the capture.
    side->Send({'!'});
    ASSERT_TRUE(Captured(LONG(reading.size() + 1)));
    reply = Ioctl(code::fetch, 256);
    EXPECT_EQ(reply.status, STATUS_SUCCESS);
    Bytes expected = reading;
    expected.push_back('!');
    EXPECT_EQ(reply.output, expected);
    EXPECT_FALSE(extension->CaptureMode);
    EXPECT_EQ(BytesPassedUp(), 0u);  // the serial-port driver saw none of it

    // Out of capture mode the open port passes what comes up.
    side->Send({'x'});
    ASSERT_TRUE(bus->WaitUntilIdle());
    // An idle bus does not yet mean that the byte was handed up, so this polls up to 5000 times
    // with a pause of at least 1 ms.
    for (int i = 0; i < 5000 && BytesPassedUp() == 0; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(BytesPassedUp(), 1u);
    EXPECT_EQ(extension->CaptureLength, LONG(expected.size()));  // kept until the next capture

    // Throws away the reports made so far, so the one counted below can only come from the stop.
    ksim::TakePowerStateReports();
    {
        SteppedTime time(*bus);
        // Interrupt time counts in units of 100 ns, so 2000 * 10000 units are 2 s.
        const ULONGLONG stopStart = KeQueryInterruptTime();
        reply = Ioctl(code::stop);
        EXPECT_EQ(reply.status, STATUS_SUCCESS);
        EXPECT_LT(KeQueryInterruptTime() - stopStart, 2000ULL * 10000);  // idle well before 2 s
        ASSERT_TRUE(bus->WaitUntilIdle());
    }
    EXPECT_TRUE(NoChainRuns());
    EXPECT_FALSE(extension->PortIsOpen);
    EXPECT_EQ(extension->DevicePowerState, 5);
    const auto reports = ksim::TakePowerStateReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].state.DeviceState, 5);

    side->Send(reading);  // nothing reads any more
    ASSERT_TRUE(bus->WaitUntilIdle());
    EXPECT_EQ(BytesPassedUp(), 1u);
}

TEST_P(IoctlCaptureTest, FetchRightAfterTheStartWithNothingReceivedReturnsNoBytes) {
    Start();
    ASSERT_EQ(Ioctl(code::purge, {9, 9}, 0).status, STATUS_SUCCESS);  // its input is ignored
    // With nothing captured even a buffer of 0 bytes is large enough, so both lengths succeed
    // rather than being refused as too small.
    for (ULONG outLength : {0u, 256u}) {
        const IoctlReply reply = Ioctl(code::fetch, outLength);
        EXPECT_EQ(reply.status, STATUS_SUCCESS);
        EXPECT_EQ(reply.information, 0u);
    }
    EXPECT_FALSE(extension->CaptureMode);
}

// The buffer keeps the first 256 bytes of a capture; a new capture starts empty.
TEST_P(IoctlCaptureTest, ACaptureHoldsItsFirst256BytesAndANewOneStartsEmpty) {
    Start();
    Bytes sent(300);
    // Since 13 is odd, the values (1, 14, 27, ...) repeat only after 256 bytes, so a lost, doubled
    // or shifted byte shows in the comparison.
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = UCHAR(i * 13 + 1);
    ASSERT_EQ(Ioctl(code::start).status, STATUS_SUCCESS);
    ASSERT_EQ(Ioctl(code::purge).status, STATUS_SUCCESS);
    bus->FeedSerialInput(pdo, Bytes(sent.begin(), sent.begin() + 200));
    // These 100 bytes cross the limit: 200 are already held, so 56 more fit and the last 44 are
    // dropped.
    bus->FeedSerialInput(pdo, Bytes(sent.begin() + 200, sent.end()));
    ASSERT_TRUE(bus->WaitUntilIdle());
    ASSERT_TRUE(Captured(256));
    // One byte short of the 256 held; the refusal keeps the data for the next fetch.
    EXPECT_EQ(Ioctl(code::fetch, 255).status, STATUS_BUFFER_TOO_SMALL);
    IoctlReply reply = Ioctl(code::fetch, 4096);
    EXPECT_EQ(reply.output, Bytes(sent.begin(), sent.begin() + 256));

    ASSERT_EQ(Ioctl(code::purge).status, STATUS_SUCCESS);
    EXPECT_EQ(extension->CaptureLength, 0);
    // The first byte sent was 1, so a 0 here shows that the purge cleared the buffer as well as
    // the length.
    EXPECT_EQ(extension->CaptureBuffer[0], 0);
    bus->FeedSerialInput(pdo, {7});
    ASSERT_TRUE(Captured(1));
    EXPECT_EQ(Ioctl(code::fetch, 4096).output, Bytes{7});
}

TEST_P(IoctlCaptureTest, StartForAPortWithoutADeviceIsRefusedButEntersCaptureMode) {
    Start();
    // Moves the extension to a port number that has no device, which makes the start below fail.
    ASSERT_EQ(Ioctl(code::setPort, {UCHAR(port + 1)}, 0).status, STATUS_SUCCESS);
    EXPECT_EQ(Ioctl(code::start).status, STATUS_INVALID_PARAMETER);
    // Capture mode is entered before the port is checked, so it stays on after the refusal, while
    // the port is not opened and nothing is sent to the bus.
    EXPECT_TRUE(extension->CaptureMode);
    EXPECT_FALSE(extension->PortIsOpen);
    EXPECT_TRUE(bus->Log(pdo).empty());
}

// A second start leaves running transfers alone.
TEST_P(IoctlCaptureTest, StartAgainWhileTheTransfersRunStartsNoSecondOnes) {
    Start();
    ASSERT_EQ(Ioctl(code::start).status, STATUS_SUCCESS);
    // The first start's read must be on the bus before the log is cleared, or it could be logged
    // late and be taken for a request of the second start.
    ASSERT_TRUE(bus->WaitForPending(pdo, sim::readEndpoint, 1));
    bus->ClearLog(pdo);
    ASSERT_EQ(Ioctl(code::start).status, STATUS_SUCCESS);
    ASSERT_TRUE(bus->WaitUntilIdle());
    EXPECT_TRUE(bus->Log(pdo).empty());
    EXPECT_TRUE(ChainsRun());
}

// A write that never finishes keeps the transfers from being idle: the stop goes on after 2 s.
TEST_P(IoctlCaptureTest, StopGoesOnAfterTwoSecondsWhenATransferStaysOutstanding) {
    Start();
    SteppedTime time(*bus);
    // Matches transfers on the write endpoint alone, so the status and read transfers behave
    // normally and can still be stopped.
    bus->AddFault(pdo, {.matches =
                            [](const sim::LoggedRequest& r) {
                                return r.kind == sim::LoggedRequest::Kind::Transfer &&
                                       r.endpoint == sim::writeEndpoint;
                            },
                        .kind = sim::FaultKind::NeverComplete});
    ASSERT_EQ(Ioctl(code::start).status, STATUS_SUCCESS);
    UCHAR byte = 'A';
    ASSERT_TRUE(WriteForSerport(&byte, 1, port));
    ASSERT_TRUE(bus->WaitUntilIdle());
    // The test depends on this: without a write in its slot the transfers would count as idle and
    // the stop would not have to wait.
    ASSERT_NE(InterlockedReadPointer(&extension->TransferIrp[PIPE_KIND_WRITE]), nullptr);

    const ULONGLONG start = KeQueryInterruptTime();
    EXPECT_EQ(Ioctl(code::stop).status, STATUS_SUCCESS);
    const ULONGLONG waited = KeQueryInterruptTime() - start;
    // In units of 100 ns the wait must be at least 20,000,000 (2 s) and below 30,000,000 (3 s).
    EXPECT_GE(waited, 2000ULL * 10000);
    EXPECT_LT(waited, 3000ULL * 10000);
    ASSERT_TRUE(bus->WaitUntilIdle());
    EXPECT_TRUE(NoChainRuns());
    // The stop gives up waiting but leaves the write in its slot; closing the port and the power
    // change go ahead regardless.
    EXPECT_NE(InterlockedReadPointer(&extension->TransferIrp[PIPE_KIND_WRITE]), nullptr);
    EXPECT_FALSE(extension->PortIsOpen);
    EXPECT_EQ(extension->DevicePowerState, 5);
}
}  // namespace
