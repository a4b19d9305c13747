// Completion on the bus thread racing cancellation: every request must be freed exactly once
// and neither side may touch a request the other has freed. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <latch>
#include <thread>

#include "driver/device/DeviceExtension.h"
#include "driver/kernel/Interlocked.h"
#include "driver/tests/DriverFixture.h"
#include "driver/tests/PreemptionGate.h"
#include "driver/tests/SteppedTime.h"
#include "driver/transfer/Transfers.h"

namespace {
using OwnershipTest = DriverTest;
BRX2COM_TEST_IN_BOTH_MODES(OwnershipTest);

TEST_P(OwnershipTest, CompletionRacingCancellationFreesEachRequestOnce) {
    PDEVICE_OBJECT pdo = PlugAndStart();
    PDEVICE_OBJECT fdo = FdoOf(pdo);
    PDEVICE_EXTENSION extension = ExtensionOf(pdo);
    WriteBooleanRelease(&extension->Removing, TRUE);  // completions do not restart the chain
    // Every fourth iteration the completion comes first; every fourth feeds nothing, so the
    // cancellation comes first unless a chunk left over from a cancelled round is waiting; the
    // others race.
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(USB2SER_AsyncTransfer(fdo, PIPE_KIND_READ, nullptr, READ_TRANSFER_LENGTH),
                  STATUS_PENDING);
        if (i % 4 != 1) bus->FeedSerialInput(pdo, {UCHAR(i)});
        if (i % 4 == 0) {
            ASSERT_TRUE(bus->WaitUntilIdle());
        }
        if (i % 4 == 2) std::this_thread::yield();
        CancelTheIrp(extension, PIPE_KIND_READ);
        ASSERT_TRUE(bus->WaitUntilIdle());
        ASSERT_EQ(InterlockedRead(&extension->DataIoCount), 0);
        ASSERT_EQ(extension->TransferIrp[PIPE_KIND_READ], nullptr);
        ASSERT_EQ(bus->PendingRequests(pdo, sim::readEndpoint), 0u);
    }
    RemoveAndUnplug(pdo);
}

// The cancellation is held between its two steps: it has taken the request from its slot but
// not yet claimed it when the transfer completes with data. The data still go up; the chain
// ends there, and the slot stays marked until the canceller, second, has freed the request:
// a next transfer could otherwise reset the claim flag under it (the request it holds would be
// lost, and the next one freed twice).
TEST_P(OwnershipTest, ACompletionThatFindsItsRequestTakenHandsUpItsDataAndEndsTheChain) {
    struct Case {
        const char* name;
        ULONG kind;
        ULONG length;
        UCHAR endpoint;
        std::function<void(PDEVICE_OBJECT pdo)> arrive;
        std::function<SIZE_T()> callsUp;
    };
    const std::vector<Case> cases = {
        {"status", PIPE_KIND_STATUS, STATUS_TRANSFER_LENGTH, sim::statusEndpoint,
         [&](PDEVICE_OBJECT pdo) { bus->SendStatusPacket(pdo, 0x31); },
         [&] { return serial->StatusCalls().size(); }},
        {"read", PIPE_KIND_READ, READ_TRANSFER_LENGTH, sim::readEndpoint,
         [&](PDEVICE_OBJECT pdo) { bus->FeedSerialInput(pdo, {'a'}); },
         [&] { return serial->ReadCalls().size(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PDEVICE_OBJECT pdo = PlugAndStart();
        PDEVICE_EXTENSION extension = ExtensionOf(pdo);
        WriteBooleanRelease(&extension->PortIsOpen, TRUE);
        ASSERT_EQ(USB2SER_AsyncTransfer(FdoOf(pdo), c.kind, nullptr, c.length), STATUS_PENDING);
        PIRP taken = USB2SER_TakeTransferForCancel(extension, c.kind);
        ASSERT_NE(taken, nullptr);
        EXPECT_EQ(USB2SER_TakeTransferForCancel(extension, c.kind), nullptr);
        const SIZE_T callsBefore = c.callsUp();
        c.arrive(pdo);
        ASSERT_TRUE(bus->WaitUntilIdle());
        EXPECT_EQ(c.callsUp(), callsBefore + 1);
        EXPECT_EQ(bus->PendingRequests(pdo, c.endpoint), 0u);
        EXPECT_EQ(extension->TransferIrp[c.kind], USB2SER_TRANSFER_CANCELLING);
        EXPECT_EQ(USB2SER_AsyncTransfer(FdoOf(pdo), c.kind, nullptr, c.length), STATUS_DEVICE_BUSY);
        IoCancelIrp(taken);
        EXPECT_TRUE(USB2SER_SettleTakenTransfer(extension, c.kind, taken));
        EXPECT_EQ(extension->TransferIrp[c.kind], nullptr);
        EXPECT_EQ(extension->TransferClaimed[c.kind], 0);
        RemoveAndUnplug(pdo);
    }
}

// Starters of one kind (the port's opening, a wake-up, the capture start) may meet: of two that
// find the slot empty, one runs a transfer and the other is told the kind is busy.
TEST_P(OwnershipTest, TwoStartersOfOneKindRunOneTransfer) {
    PDEVICE_OBJECT pdo = PlugAndStart();
    PDEVICE_OBJECT fdo = FdoOf(pdo);
    PDEVICE_EXTENSION extension = ExtensionOf(pdo);
    for (int round = 0; round < 200; ++round) {
        std::latch go(2);
        NTSTATUS started[2];
        auto starter = [&](int i) {
            go.arrive_and_wait();
            started[i] = USB2SER_AsyncTransfer(fdo, PIPE_KIND_READ, nullptr, READ_TRANSFER_LENGTH);
        };
        std::thread first(starter, 0), second(starter, 1);
        first.join();
        second.join();
        std::sort(std::begin(started), std::end(started));
        ASSERT_EQ(started[0], STATUS_DEVICE_BUSY) << round;
        ASSERT_EQ(started[1], STATUS_PENDING) << round;
        ASSERT_TRUE(bus->WaitForPending(pdo, sim::readEndpoint, 1));
        CancelTheIrp(extension, PIPE_KIND_READ);
        ASSERT_TRUE(bus->WaitUntilIdle());
        ASSERT_EQ(InterlockedRead(&extension->DataIoCount), 0);
    }
    RemoveAndUnplug(pdo);
}

// Two openings meet: the first is held after it found the read chain not running (the bus holds
// its pipe reset) while the second starts the chain; the first then starts none of its own.
TEST_P(OwnershipTest, TwoOpeningsThatMeetRunOneChainOfEachKind) {
    PDEVICE_OBJECT pdo = PlugAndStart();
    bus->AddFault(pdo, {.matches =
                            [](const sim::LoggedRequest& r) {
                                return r.kind == sim::LoggedRequest::Kind::ResetPipe &&
                                       r.endpoint == sim::readEndpoint;
                            },
                        .kind = sim::FaultKind::Delay,
                        .delay = std::chrono::milliseconds(200),
                        .times = 1});
    // The held reset cannot end while this thread runs the second opening, however slowly.
    SteppedTime time(*bus);
    std::atomic<bool> firstDone{false};
    std::thread first([&] {
        EXPECT_TRUE(COMOpenedForSerport(TRUE, 5));
        firstDone = true;
    });
    EXPECT_TRUE(bus->WaitForPending(pdo, 0, 1));
    EXPECT_TRUE(COMOpenedForSerport(TRUE, 5));
    EXPECT_TRUE(SteppedTime::Until([&] { return firstDone.load(); }));
    first.join();
    ASSERT_TRUE(bus->WaitUntilIdle());
    EXPECT_EQ(bus->PendingRequests(pdo, sim::readEndpoint), 1u);
    EXPECT_EQ(bus->PendingRequests(pdo, sim::statusEndpoint), 1u);
    RemoveAndUnplug(pdo);
}

// The last transfer's completion is held between taking the count to zero and signalling the
// idle event, while a new transfer starts: the event must end up saying what the count says.
TEST_P(OwnershipTest, TheIdleEventFollowsTheCountWhenACompletionAndAStarterMeet) {
    PDEVICE_OBJECT pdo = PlugAndStart();
    PDEVICE_OBJECT fdo = FdoOf(pdo);
    PDEVICE_EXTENSION extension = ExtensionOf(pdo);
    ASSERT_EQ(USB2SER_AsyncTransfer(fdo, PIPE_KIND_READ, nullptr, READ_TRANSFER_LENGTH),
              STATUS_PENDING);
    WriteBooleanRelease(&extension->Removing, TRUE);  // the completion does not restart its chain
    PreemptionGate gate(CallOn(ksim::KernelCall::SetEvent, &extension->DataIdleEvent));
    bus->FeedSerialInput(pdo, {1});
    ASSERT_TRUE(gate.WaitUntilHeld());
    std::thread starter(
        [&] { USB2SER_AsyncTransfer(fdo, PIPE_KIND_STATUS, nullptr, STATUS_TRANSFER_LENGTH); });
    // At least 50 ms for the starter to reach the lock the held completion keeps; later, on a
    // loaded machine, it meets no race and the checks below hold all the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gate.Release();
    starter.join();
    ASSERT_TRUE(bus->WaitUntilIdle());
    EXPECT_EQ(InterlockedRead(&extension->DataIoCount), 1);
    EXPECT_EQ(KeReadStateEvent(&extension->DataIdleEvent), 0);
    RemoveAndUnplug(pdo);
}

TEST_P(OwnershipTest, RemovalDuringLiveTrafficLeavesNothingBehind) {
    for (int round = 0; round < 20; ++round) {
        PDEVICE_OBJECT pdo = PlugAndStart();
        PDEVICE_OBJECT fdo = FdoOf(pdo);
        WriteBooleanRelease(&ExtensionOf(pdo)->PortIsOpen, TRUE);
        USB2SER_AsyncTransfer(fdo, PIPE_KIND_STATUS, nullptr, STATUS_TRANSFER_LENGTH);
        USB2SER_AsyncTransfer(fdo, PIPE_KIND_READ, nullptr, READ_TRANSFER_LENGTH);
        std::thread feeder([&] {
            for (int i = 0; i < 50; ++i) {
                bus->FeedSerialInput(pdo, {UCHAR(i), UCHAR(i + 1)});
                bus->SendStatusPacket(pdo, USHORT(i));
            }
        });
        EXPECT_EQ(pnp->Remove(pdo).Status, STATUS_SUCCESS);
        feeder.join();
        bus->Unplug(pdo);
    }
}
}  // namespace
