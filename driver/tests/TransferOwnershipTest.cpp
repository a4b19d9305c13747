// Completion on the bus thread racing cancellation: every request must be freed exactly once
// and neither side may touch a request the other has freed. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <thread>

#include "driver/kernel/Interlocked.h"
#include "driver/tests/DriverFixture.h"

namespace {
using OwnershipTest = DriverTest;

TEST_F(OwnershipTest, CompletionRacingCancellationFreesEachRequestOnce) {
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

TEST_F(OwnershipTest, RemovalDuringLiveTrafficLeavesNothingBehind) {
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
