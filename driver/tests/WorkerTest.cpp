#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "driver/device/DeviceExtension.h"
#include "driver/kernel/Interlocked.h"
#include "driver/tests/DriverFixture.h"
#include "driver/tests/PreemptionGate.h"
#include "driver/tests/SteppedTime.h"
#include "driver/transfer/Transfers.h"

namespace {
using namespace std::chrono_literals;

class WorkerTest : public DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        pdo = PlugAndStart();
        fdo = FdoOf(pdo);
        extension = ExtensionOf(pdo);
    }
    void TearDown() override {
        if (pdo != nullptr) RemoveAndUnplug(pdo);
        DriverTest::TearDown();
    }
    void StartChains() {
        ASSERT_EQ(USB2SER_AsyncTransfer(fdo, PIPE_KIND_STATUS, nullptr, STATUS_TRANSFER_LENGTH),
                  STATUS_PENDING);
        ASSERT_EQ(USB2SER_AsyncTransfer(fdo, PIPE_KIND_READ, nullptr, READ_TRANSFER_LENGTH),
                  STATUS_PENDING);
    }
    void SetPortOpen(bool open) {
        WriteBooleanRelease(&extension->PortIsOpen, open ? TRUE : FALSE);
    }
    SIZE_T Pending(UCHAR endpoint) { return bus->PendingRequests(pdo, endpoint); }

    PDEVICE_OBJECT pdo = nullptr;
    PDEVICE_OBJECT fdo = nullptr;
    PDEVICE_EXTENSION extension = nullptr;
};
BRX2COM_TEST_IN_BOTH_MODES(WorkerTest);

TEST_P(WorkerTest, StatusPacketsGoUpOnlyWhileThePortIsOpenAndTheChainGoesOn) {
    StartChains();
    for (bool open : {true, false}) {
        SetPortOpen(open);
        const USHORT word = open ? 0x0031 : 0x00B0;
        bus->SendStatusPacket(pdo, word);
        ASSERT_TRUE(bus->WaitUntilIdle());
        EXPECT_EQ(std::atomic_ref<USHORT>(extension->LastModemStatus).load(), word);
        EXPECT_EQ(Pending(sim::statusEndpoint), 1u);
        EXPECT_EQ(extension->TransferIrp[PIPE_KIND_STATUS] != nullptr, true);
    }
    const auto calls = serial->StatusCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].statusWord, 0x0031);
    EXPECT_EQ(calls[0].port, 5);
}

TEST_P(WorkerTest, ReadDataGoUpOnlyWhileOpenIncludingEmptyTransfers) {
    StartChains();
    SetPortOpen(true);
    bus->FeedSerialInput(pdo, {'h', 'i'});
    ASSERT_TRUE(bus->WaitUntilIdle());
    bus->FeedSerialInput(pdo, {});
    ASSERT_TRUE(bus->WaitUntilIdle());
    bus->FeedSerialInput(pdo, std::vector<UCHAR>(600, 'z'));  // each restarted read takes 256
    ASSERT_TRUE(bus->WaitUntilIdle());
    SetPortOpen(false);
    bus->FeedSerialInput(pdo, {'x'});
    ASSERT_TRUE(bus->WaitUntilIdle());
    const auto reads = serial->ReadCalls();
    ASSERT_EQ(reads.size(), 5u);
    EXPECT_EQ(reads[0].data, (std::vector<UCHAR>{'h', 'i'}));
    EXPECT_EQ(reads[0].port, 5);
    EXPECT_EQ(reads[0].irql, DISPATCH_LEVEL);  // called from the completion routine
    EXPECT_TRUE(reads[1].data.empty());
    EXPECT_EQ(reads[2].data.size(), 256u);
    EXPECT_EQ(reads[3].data.size(), 256u);
    EXPECT_EQ(reads[4].data.size(), 88u);
    EXPECT_EQ(Pending(sim::readEndpoint), 1u);  // the chain keeps reading while closed
}

TEST_P(WorkerTest, CaptureModeKeepsReceivedBytesInsteadOfPassingThemUp) {
    StartChains();
    SetPortOpen(true);
    WriteBooleanRelease(&extension->CaptureMode, TRUE);
    bus->FeedSerialInput(pdo, {1, 2, 3});
    ASSERT_TRUE(bus->WaitUntilIdle());
    bus->FeedSerialInput(pdo, std::vector<UCHAR>(256, 7));  // more than the buffer holds
    ASSERT_TRUE(bus->WaitUntilIdle());
    EXPECT_TRUE(serial->ReadCalls().empty());
    EXPECT_EQ(InterlockedRead(&extension->CaptureLength), LONG(CAPTURE_BUFFER_SIZE));
    EXPECT_EQ(extension->CaptureBuffer[2], 3);
    EXPECT_EQ(extension->CaptureBuffer[3], 7);
}

TEST_P(WorkerTest, AFailedTransferStopsItsChain) {
    StartChains();
    SetPortOpen(true);
    EXPECT_EQ(KeReadStateEvent(&extension->DataIdleEvent), 0);  // transfers outstanding
    bus->FailNextTransfer(pdo, sim::readEndpoint, STATUS_UNSUCCESSFUL);
    bus->FailNextTransfer(pdo, sim::statusEndpoint, STATUS_UNSUCCESSFUL);
    ASSERT_TRUE(bus->WaitUntilIdle());
    EXPECT_EQ(Pending(sim::readEndpoint), 0u);
    EXPECT_EQ(Pending(sim::statusEndpoint), 0u);
    EXPECT_EQ(extension->TransferIrp[PIPE_KIND_READ], nullptr);
    EXPECT_EQ(InterlockedRead(&extension->DataIoCount), 0);
    EXPECT_EQ(KeReadStateEvent(&extension->DataIdleEvent), 1);
    EXPECT_TRUE(serial->ReadCalls().empty());
    EXPECT_TRUE(serial->StatusCalls().empty());
}

TEST_P(WorkerTest, AfterRemovalBeganCompletionsAreFreedNotRestartedAndNotPassedUp) {
    StartChains();
    SetPortOpen(true);
    WriteBooleanRelease(&extension->Removing, TRUE);
    bus->FeedSerialInput(pdo, {1});
    bus->SendStatusPacket(pdo, 0x31);
    ASSERT_TRUE(bus->WaitUntilIdle());
    EXPECT_EQ(Pending(sim::readEndpoint), 0u);
    EXPECT_EQ(Pending(sim::statusEndpoint), 0u);
    EXPECT_TRUE(serial->ReadCalls().empty());
    EXPECT_TRUE(serial->StatusCalls().empty());
}

// A stop ends the running chains before it unconfigures; the start after it brings them back
// while the port is open (its serial-port driver expects the port to keep working), and leaves
// them ended while it is closed (opening the port starts them).
TEST_P(WorkerTest, ChainsEndAtAStopAndComeBackAtTheStartIfThePortIsOpen) {
    for (bool open : {true, false}) {
        SCOPED_TRACE(open ? "open" : "closed");
        StartChains();
        SetPortOpen(open);
        EXPECT_EQ(pnp->Stop(pdo).Status, STATUS_SUCCESS);
        EXPECT_EQ(InterlockedRead(&extension->DataIoCount), 0);
        EXPECT_EQ(KeReadStateEvent(&extension->DataIdleEvent), 1);
        EXPECT_EQ(extension->TransferIrp[PIPE_KIND_STATUS], nullptr);
        EXPECT_EQ(extension->TransferIrp[PIPE_KIND_READ], nullptr);
        EXPECT_EQ(Pending(sim::readEndpoint), 0u);
        EXPECT_EQ(pnp->Start(pdo).Status, STATUS_SUCCESS);
        const SIZE_T reads = serial->ReadCalls().size();
        bus->FeedSerialInput(pdo, {'x'});
        bus->SendStatusPacket(pdo, 0x31);
        ASSERT_TRUE(bus->WaitUntilIdle());
        EXPECT_EQ(Pending(sim::readEndpoint), open ? 1u : 0u);
        EXPECT_EQ(Pending(sim::statusEndpoint), open ? 1u : 0u);
        EXPECT_EQ(serial->ReadCalls().size(), reads + (open ? 1 : 0));
        CancelTheIrp(extension, PIPE_KIND_STATUS);
        CancelTheIrp(extension, PIPE_KIND_READ);
        ASSERT_TRUE(bus->WaitUntilIdle());
    }
}

// A read completion is held as it starts the next read, after it has looked up the read pipe. A
// stop and a start meanwhile must wait for it instead of replacing the pipes under it.
TEST_P(WorkerTest, StopWaitsForACompletionThatIsRestartingItsChain) {
    StartChains();
    SetPortOpen(true);
    std::atomic<std::thread::id> completion{};
    serial->onReadQueue = [&](LONG) { completion = std::this_thread::get_id(); };
    PreemptionGate gate([&](ksim::KernelCall call, PVOID) {
        return call == ksim::KernelCall::AllocatePool &&
               std::this_thread::get_id() == completion.load();
    });
    bus->FeedSerialInput(pdo, {'a'});
    ASSERT_TRUE(gate.WaitUntilHeld());
    std::atomic<bool> restarted{false};
    std::thread system([&] {
        EXPECT_EQ(pnp->Stop(pdo).Status, STATUS_SUCCESS);
        EXPECT_EQ(pnp->Start(pdo).Status, STATUS_SUCCESS);
        restarted = true;
    });
    // At least 0.3 s in real time: a stop and start that do not wait end within it.
    for (int i = 0; i < 300 && !restarted; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(restarted.load());
    gate.Release();
    system.join();
    serial->onReadQueue = nullptr;
}

// Removed by the system, or pulled out (the bus fails the chains before the removal comes).
TEST_P(WorkerTest, RemovalEndsRunningChainsAndFreesEveryRequestOnce) {
    StartChains();
    SetPortOpen(true);
    EXPECT_EQ(RemoveAndUnplug(pdo).Status, STATUS_SUCCESS);
    EXPECT_EQ(serial->CableRemoveCalls(), std::vector<LONG>{5});

    pdo = PlugAndStart();
    fdo = FdoOf(pdo);
    extension = ExtensionOf(pdo);
    StartChains();
    SetPortOpen(true);
    bus->FeedSerialInput(pdo, {'a'});
    EXPECT_EQ(PullCable(pdo).Status, STATUS_SUCCESS);
    pdo = nullptr;
    // the port stayed open: the cable plugged in again took its node over, and its port
    EXPECT_EQ(serial->CableRemoveCalls(), (std::vector<LONG>{5, 5}));
}

// On the stepped clock, a sleep ends only once the worker and the bus have done all they would.
TEST_P(WorkerTest, AWrittenChunkWakesTheWorkerToAskForTheNext) {
    SteppedTime time(*bus);
    SetPortOpen(true);
    InterlockedIncrement(&extension->WritesInFlight);
    const UCHAR chunk[] = {'A'};
    // completed at once by a kind bus, later by an unkind one
    ASSERT_EQ(USB2SER_AsyncTransfer(fdo, PIPE_KIND_WRITE, chunk, 1),
              Unkind() ? STATUS_PENDING : STATUS_SUCCESS);
    ASSERT_TRUE(bus->WaitUntilIdle());
    ASSERT_TRUE(SteppedTime::Until([&] { return !serial->WriteOutQueueCalls().empty(); }));
    const auto calls = serial->WriteOutQueueContexts();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].port, 5);
    EXPECT_EQ(calls[0].irql, PASSIVE_LEVEL);  // the worker thread, which may block
    EXPECT_EQ(calls[0].priority, 17);
    EXPECT_EQ(InterlockedRead(&extension->WritesInFlight), 0);
    EXPECT_EQ(bus->SerialOutput(pdo), std::vector<UCHAR>{'A'});

    // a failed write leaves the gate closed and the worker asleep
    InterlockedIncrement(&extension->WritesInFlight);
    bus->AddFault(
        pdo,
        {.matches = [](const sim::LoggedRequest& r) { return r.endpoint == sim::writeEndpoint; },
         .status = STATUS_UNSUCCESSFUL});
    USB2SER_AsyncTransfer(fdo, PIPE_KIND_WRITE, chunk, 1);
    SteppedTime::Sleep(20ms);
    EXPECT_EQ(InterlockedRead(&extension->WritesInFlight), 1);
    EXPECT_EQ(serial->WriteOutQueueCalls().size(), 1u);
}

TEST_P(WorkerTest, KicksWhileTheWorkerIsBusyCountAsOne) {
    SteppedTime time(*bus);
    SetPortOpen(true);
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    int entered = 0;
    serial->onWriteOutQueue = [&](LONG) {
        std::unique_lock lock(mutex);
        ++entered;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    };
    ASSERT_TRUE(KickTxForSerport(5));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return entered == 1; }));
    }
    EXPECT_TRUE(KickTxForSerport(5));
    EXPECT_TRUE(KickTxForSerport(5));
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(SteppedTime::Until([&] { return serial->WriteOutQueueCalls().size() >= 2; }));
    SteppedTime::Sleep(20ms);
    EXPECT_EQ(serial->WriteOutQueueCalls().size(), 2u);
    EXPECT_FALSE(KickTxForSerport(7));  // no device for that port
    serial->onWriteOutQueue = nullptr;
}

TEST_P(WorkerTest, ClosedPortOrRemovalKeepsTheWorkerFromAskingForData) {
    SteppedTime time(*bus);
    for (bool open : {false, true}) {
        SetPortOpen(open);
        WriteBooleanRelease(&extension->Removing, open ? TRUE : FALSE);
        KickTxForSerport(5);
    }
    SteppedTime::Sleep(20ms);
    EXPECT_TRUE(serial->WriteOutQueueCalls().empty());
}
}  // namespace
