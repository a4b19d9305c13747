// The simulated system's two modes, shown side by side: what the unkind mode does to a driver
// that the kind mode spares it. The driver's suite runs in both.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "driver/device/DeviceExtension.h"
#include "driver/kernel/Interlocked.h"
#include "driver/kernel/Irql.h"
#include "driver/kernel/Power.h"
#include "driver/kernel/Violation.h"
#include "driver/tests/DriverFixture.h"
#include "driver/transfer/Transfers.h"
#include "driver/usb/UsbRequests.h"

namespace {
using namespace std::chrono_literals;

using SimulatedSystemTest = DriverTest;
BRX2COM_TEST_IN_BOTH_MODES(SimulatedSystemTest);

struct Sent {
    NTSTATUS returned;  // by the call down
    NTSTATUS final;     // the request's status when it has completed
};

// A pipe reset sent straight to the bus device, as a driver above it sends one.
Sent resetPipeAt(PDEVICE_OBJECT pdo, USBD_PIPE_HANDLE pipe) {
    URB urb{};
    urb.UrbPipeRequest.Hdr.Length = sizeof(_URB_PIPE_REQUEST);
    urb.UrbPipeRequest.Hdr.Function = URB_FUNCTION_RESET_PIPE;
    urb.UrbPipeRequest.PipeHandle = pipe;
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK status{STATUS_PENDING, 0};
    PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, pdo, nullptr, 0,
                                             nullptr, 0, TRUE, &done, &status);
    IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = &urb;
    const NTSTATUS returned = IoCallDriver(pdo, irp);
    if (returned == STATUS_PENDING)
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    return {returned, status.Status};
}

TEST_P(SimulatedSystemTest, AnUnkindBusPendsEveryRequestAndRenewsPipeHandlesOnEachSelection) {
    PDEVICE_OBJECT pdo = PlugAndStart();
    PDEVICE_EXTENSION extension = ExtensionOf(pdo);
    const USBD_PIPE_HANDLE earlier = USB2SER_PipeHandleOfKind(extension, PIPE_KIND_READ);
    ASSERT_EQ(USB2SER_ConfigureDevice(FdoOf(pdo)), STATUS_SUCCESS);
    const USBD_PIPE_HANDLE current = USB2SER_PipeHandleOfKind(extension, PIPE_KIND_READ);
    EXPECT_EQ(earlier != current, Unkind());

    const Sent now = resetPipeAt(pdo, current);
    EXPECT_EQ(now.returned, Unkind() ? STATUS_PENDING : STATUS_SUCCESS);
    EXPECT_EQ(now.final, STATUS_SUCCESS);
    const Sent stale = resetPipeAt(pdo, earlier);
    EXPECT_EQ(stale.final, Unkind() ? STATUS_INVALID_PARAMETER : STATUS_SUCCESS);
    RemoveAndUnplug(pdo);
}

// Kind, a new configuration ends the transfers that waited on the old pipes; unkind, they wait
// on for ever (they never take the new pipes' data) until their driver cancels them.
TEST_P(SimulatedSystemTest, OnlyAKindBusEndsTheTransfersOfAnEarlierConfiguration) {
    PDEVICE_OBJECT pdo = PlugAndStart();
    PDEVICE_EXTENSION extension = ExtensionOf(pdo);
    ASSERT_EQ(USB2SER_AsyncTransfer(FdoOf(pdo), PIPE_KIND_READ, nullptr, READ_TRANSFER_LENGTH),
              STATUS_PENDING);
    ASSERT_EQ(USB2SER_ConfigureDevice(FdoOf(pdo)), STATUS_SUCCESS);
    bus->FeedSerialInput(pdo, {'x'});
    ASSERT_TRUE(bus->WaitUntilIdle());
    EXPECT_EQ(bus->PendingRequests(pdo, sim::readEndpoint), Unkind() ? 1u : 0u);
    EXPECT_EQ(extension->TransferIrp[PIPE_KIND_READ] != nullptr, Unkind());
    CancelTheIrp(extension, PIPE_KIND_READ);
    ASSERT_TRUE(bus->WaitUntilIdle());
    EXPECT_TRUE(serial->ReadCalls().empty());
    RemoveAndUnplug(pdo);
}

// A status completion is held in the serial-port driver's callback while data arrive: on an
// unkind bus the read completes meanwhile on its other thread.
TEST_P(SimulatedSystemTest, StatusAndReadCompletionsOverlapOnAnUnkindBus) {
    PDEVICE_OBJECT pdo = PlugAndStart();
    PDEVICE_OBJECT fdo = FdoOf(pdo);
    WriteBooleanRelease(&ExtensionOf(pdo)->PortIsOpen, TRUE);
    std::mutex mutex;
    std::condition_variable changed;
    bool inStatus = false, release = false;
    serial->onStatus = [&](LONG) {
        std::unique_lock lock(mutex);
        inStatus = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
    };
    USB2SER_AsyncTransfer(fdo, PIPE_KIND_STATUS, nullptr, STATUS_TRANSFER_LENGTH);
    USB2SER_AsyncTransfer(fdo, PIPE_KIND_READ, nullptr, READ_TRANSFER_LENGTH);
    bus->SendStatusPacket(pdo, 0x31);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return inStatus; }));
    }
    bus->FeedSerialInput(pdo, {'r'});
    // Unkind, the read comes while the status callback is held (real time, with a limit far
    // beyond what a loaded machine needs); kind, at least 50 ms show that it does not.
    const auto end = std::chrono::steady_clock::now() + (Unkind() ? 30000ms : 50ms);
    while (serial->ReadCalls().empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(serial->ReadCalls().size(), Unkind() ? 1u : 0u);
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    ASSERT_TRUE(bus->WaitUntilIdle());
    serial->onStatus = nullptr;
    RemoveAndUnplug(pdo);
}

// Unkind, a pulled cable fails what is pending and everything after at once, before any removal,
// and a removed device serves nothing more; kind, both are served until the unplug.
TEST_P(SimulatedSystemTest, AfterAPullOrARemovalAnUnkindBusServesNothing) {
    for (bool pulled : {true, false}) {
        SCOPED_TRACE(pulled ? "pulled" : "removed");
        PDEVICE_OBJECT pdo = PlugAndStart();
        PDEVICE_EXTENSION extension = ExtensionOf(pdo);
        const USBD_PIPE_HANDLE pipe = USB2SER_PipeHandleOfKind(extension, PIPE_KIND_READ);
        ASSERT_EQ(USB2SER_AsyncTransfer(FdoOf(pdo), PIPE_KIND_READ, nullptr, READ_TRANSFER_LENGTH),
                  STATUS_PENDING);
        NTSTATUS refused = Unkind() ? STATUS_NO_SUCH_DEVICE : STATUS_SUCCESS;
        if (pulled) {
            bus->Pull(pdo);
            ASSERT_TRUE(bus->WaitUntilIdle());
            EXPECT_EQ(extension->TransferIrp[PIPE_KIND_READ] == nullptr, Unkind());
            EXPECT_EQ(USB2SER_ClrFeature(FdoOf(pdo)),
                      Unkind() ? STATUS_DEVICE_NOT_CONNECTED : STATUS_SUCCESS);
            pnp->SurpriseRemove(pdo);
            refused = Unkind() ? STATUS_DEVICE_NOT_CONNECTED : STATUS_SUCCESS;
        }
        EXPECT_EQ(pnp->Remove(pdo).Status, STATUS_SUCCESS);
        EXPECT_EQ(resetPipeAt(pdo, pipe).final, refused);
        bus->Unplug(pdo);
    }
}

// A driver above the bus whose power completion routine waits: the unkind bus completes power
// requests at DISPATCH_LEVEL from its own thread, where the wait is a violation.
struct WaitingPowerFilter {
    inline static PDEVICE_OBJECT lower = nullptr;
    static NTSTATUS completion(PDEVICE_OBJECT, PIRP irp, PVOID) {
        KEVENT never;
        KeInitializeEvent(&never, NotificationEvent, FALSE);
        LARGE_INTEGER brief{-10000};  // 1 ms
        KeWaitForSingleObject(&never, Executive, KernelMode, FALSE, &brief);
        if (irp->PendingReturned) IoMarkIrpPending(irp);
        return STATUS_SUCCESS;
    }
    static NTSTATUS dispatch(PDEVICE_OBJECT, PIRP irp) {
        PoStartNextPowerIrp(irp);
        IoCopyCurrentIrpStackLocationToNext(irp);
        IoSetCompletionRoutine(irp, completion, nullptr, TRUE, TRUE, TRUE);
        return PoCallDriver(lower, irp);
    }
};

TEST_P(SimulatedSystemTest, AnUnkindBusCompletesPowerRequestsWhereNothingMayWait) {
    PDEVICE_OBJECT pdo = bus->Plug({});
    PDRIVER_OBJECT driver = ksim::CreateDriverObject(u"\\Driver\\WaitingFilter");
    driver->MajorFunction[IRP_MJ_POWER] = WaitingPowerFilter::dispatch;
    PDEVICE_OBJECT filter;
    IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &filter);
    WaitingPowerFilter::lower = IoAttachDeviceToDeviceStack(filter, pdo);
    POWER_STATE d0;
    d0.DeviceState = PowerDeviceD0;
    EXPECT_EQ(pnp->SetPower(pdo, DevicePowerState, d0).Status, STATUS_SUCCESS);
    const auto violations = ksim::TakeViolations();
    ASSERT_EQ(violations.size(), Unkind() ? 1u : 0u);
    if (Unkind()) {
        EXPECT_NE(violations[0].find("blocking wait"), std::string::npos);
    }
    IoDetachDevice(pdo);
    IoDeleteDevice(filter);
    ksim::DeleteDriverObject(driver);
    bus->Unplug(pdo);
}
}  // namespace
