/*
 * Sends requests through small driver stacks and checks how they travel down by IoCallDriver and
 * back up through completion routines. The Stack constructor resets the static switches that its
 * dispatch and completion routines read, so a test sets them after building the Stack and before
 * sending. The owner's completion routine stops the walk, so a test using newRequest can still
 * read the request afterwards and frees it itself. The later tests use requests made by
 * IoBuildDeviceIoControlRequest, which report through an event and a status block and are not
 * freed by the test.
 */
#include <gtest/gtest.h>

#include <thread>

#include "driver/kernel/DeviceObject.h"
#include "driver/kernel/Dispatcher.h"
#include "driver/kernel/Irql.h"
#include "driver/kernel/Status.h"
#include "driver/kernel/Violation.h"
#include "driver/tests/KernelFixture.h"

namespace {
// A three-level arrangement: the test acts as the request's owner at the top, a middle driver
// passes requests down with a completion routine, a lower driver completes them.
struct MiddleBehaviour {
    bool invokeOnSuccess = true, invokeOnError = true, invokeOnCancel = true;
    NTSTATUS routineResult = STATUS_SUCCESS;
    int invocations = 0;
    bool sawPendingReturned = false;
};
struct LowerBehaviour {
    // Used when the request is completed at once; a pended request gets its status from whoever
    // completes it.
    NTSTATUS status = STATUS_SUCCESS;
    bool pend = false;
    PIRP held = nullptr;
};

// Driver routines are plain function pointers without a Stack to refer to, so they share static
// members. A second live Stack would reset the switches of the first and redirect its middle
// driver, so one exists at a time.
struct Stack {
    using Middle = MiddleBehaviour;
    using Lower = LowerBehaviour;
    inline static Middle middle;
    inline static Lower lower;
    inline static int ownerInvocations = 0;
    inline static bool ownerSawPendingReturned = false;

    PDRIVER_OBJECT lowerDriver = ksim::CreateDriverObject(u"\\Driver\\Lower");
    PDRIVER_OBJECT middleDriver = ksim::CreateDriverObject(u"\\Driver\\Middle");
    PDEVICE_OBJECT lowerDevice = nullptr;
    PDEVICE_OBJECT middleDevice = nullptr;

    static NTSTATUS middleCompletion(PDEVICE_OBJECT, PIRP irp, PVOID) {
        ++middle.invocations;
        middle.sawPendingReturned = irp->PendingReturned;
        // A completion routine that lets the walk go on has to pass the pending mark to its own
        // location. Without this the owner would see PendingReturned as false although
        // IoCallDriver gave it STATUS_PENDING.
        if (irp->PendingReturned) IoMarkIrpPending(irp);
        return middle.routineResult;
    }
    static NTSTATUS middleDispatch(PDEVICE_OBJECT, PIRP irp) {
        // The copy has to come first: it clears the control flags of the next location, where
        // IoSetCompletionRoutine then stores the three invoke choices.
        IoCopyCurrentIrpStackLocationToNext(irp);
        IoSetCompletionRoutine(irp, middleCompletion, nullptr, middle.invokeOnSuccess,
                               middle.invokeOnError, middle.invokeOnCancel);
        return IoCallDriver(Stack::lowerDeviceOf(), irp);
    }
    static NTSTATUS lowerDispatch(PDEVICE_OBJECT, PIRP irp) {
        if (lower.pend) {
            // Marked before the request is handed out through `held`, because whoever completes it
            // may do so at once, and the mark must agree with the STATUS_PENDING returned below.
            IoMarkIrpPending(irp);
            lower.held = irp;
            return STATUS_PENDING;
        }
        irp->IoStatus.Status = lower.status;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        // Returns the switch and not irp->IoStatus.Status, since the request no longer belongs to
        // this driver once it is completed.
        return lower.status;
    }
    static NTSTATUS ownerCompletion(PDEVICE_OBJECT device, PIRP irp, PVOID) {
        ++ownerInvocations;
        ownerSawPendingReturned = irp->PendingReturned;
        EXPECT_EQ(device, nullptr);  // the owner has no device of its own
        // Stops the walk before the layer disposes of the request, so the test can read IoStatus
        // and then call IoFreeIrp.
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    inline static PDEVICE_OBJECT lowerDeviceStatic = nullptr;
    static PDEVICE_OBJECT lowerDeviceOf() { return lowerDeviceStatic; }

    Stack() {
        middle = {};
        lower = {};
        ownerInvocations = 0;
        ownerSawPendingReturned = false;
        lowerDriver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = lowerDispatch;
        middleDriver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = middleDispatch;
        IoCreateDevice(lowerDriver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &lowerDevice);
        IoCreateDevice(middleDriver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &middleDevice);
        // Attaching makes the middle device's StackSize one more than the lower one's, 1 + 1 = 2,
        // which newRequest relies on.
        IoAttachDeviceToDeviceStack(middleDevice, lowerDevice);
        lowerDeviceStatic = lowerDevice;
    }
    ~Stack() {
        // IoDetachDevice takes the device underneath, not the attached one. The link goes first,
        // then the devices, then the drivers that own them.
        IoDetachDevice(lowerDevice);
        IoDeleteDevice(middleDevice);
        IoDeleteDevice(lowerDevice);
        ksim::DeleteDriverObject(middleDriver);
        ksim::DeleteDriverObject(lowerDriver);
    }

    // A request owned by the test: its completion routine sits in the middle's location.
    PIRP newRequest() {
        // Two locations: one for the middle driver and one for the lower. The owner has none,
        // which is why its routine receives a null device.
        PIRP irp = IoAllocateIrp(middleDevice->StackSize, FALSE);
        IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        IoSetCompletionRoutine(irp, ownerCompletion, nullptr, TRUE, TRUE, TRUE);
        return irp;
    }
};

using IrpTest = KernelTest;

// Each row sets the middle driver's three flags and the final status. In the second row, for
// example, the request succeeds while just the error and cancel flags are set, so the routine is
// skipped. In the last, a cancelled request does not count as a success.
TEST_F(IrpTest, CompletionRoutinesRunAsTheirInvokeFlagsSay) {
    struct Case {
        NTSTATUS status;
        bool cancelled;
        bool onSuccess, onError, onCancel;
        bool invoked;
    };
    const Case cases[] = {
        {STATUS_SUCCESS, false, true, false, false, true},
        {STATUS_SUCCESS, false, false, true, true, false},
        {STATUS_UNSUCCESSFUL, false, false, true, false, true},
        {STATUS_UNSUCCESSFUL, false, true, false, true, false},
        {STATUS_CANCELLED, true, false, false, true, true},
        {STATUS_CANCELLED, true, false, true, false, true},  // a cancelled request also failed
        {STATUS_CANCELLED, true, true, false, false, false},
    };
    for (const auto& c : cases) {
        // A new Stack for each row sets the counters back to zero, so the expected counts are per
        // request.
        Stack stack;
        Stack::middle.invokeOnSuccess = c.onSuccess;
        Stack::middle.invokeOnError = c.onError;
        Stack::middle.invokeOnCancel = c.onCancel;
        Stack::lower.status = c.status;
        PIRP irp = stack.newRequest();
        // The cancel flag is judged by this mark on the request, not by STATUS_CANCELLED alone, so
        // it is set before sending.
        if (c.cancelled) {
            EXPECT_FALSE(IoCancelIrp(irp));  // no cancel routine yet: only marks it
        }
        IoCallDriver(stack.middleDevice, irp);
        EXPECT_EQ(Stack::middle.invocations, c.invoked ? 1 : 0)
            << "status " << std::hex << c.status;
        EXPECT_EQ(Stack::ownerInvocations, 1);
        EXPECT_EQ(irp->IoStatus.Status, c.status);
        IoFreeIrp(irp);
    }
}

TEST_F(IrpTest, MoreProcessingRequiredStopsTheWalkUntilTheRequestIsCompletedAgain) {
    Stack stack;
    Stack::middle.routineResult = STATUS_MORE_PROCESSING_REQUIRED;
    PIRP irp = stack.newRequest();
    IoCallDriver(stack.middleDevice, irp);
    EXPECT_EQ(Stack::middle.invocations, 1);
    EXPECT_EQ(Stack::ownerInvocations, 0);
    // The first walk stopped in the middle driver's routine; this call resumes above it and
    // reaches the owner's.
    IoCompleteRequest(irp, IO_NO_INCREMENT);  // the middle driver finishes it
    EXPECT_EQ(Stack::ownerInvocations, 1);
    IoFreeIrp(irp);
}

TEST_F(IrpTest, PendingReturnedPropagatesUpwardWhenCompletedLater) {
    for (bool middleHasRoutine : {true, false}) {
        Stack stack;
        Stack::lower.pend = true;
        // With the flag off, middleCompletion is skipped and cannot pass on the pending mark, so
        // the layer has to carry it upward itself.
        Stack::middle.invokeOnSuccess = middleHasRoutine;
        PIRP irp = stack.newRequest();
        EXPECT_EQ(IoCallDriver(stack.middleDevice, irp), STATUS_PENDING);
        // Completes from another thread at DISPATCH_LEVEL, as a deferred routine would. Joining it
        // before the checks makes the plain static members readable without a lock.
        std::thread completer([] {
            KIRQL old;
            KeRaiseIrql(DISPATCH_LEVEL, &old);
            Stack::lower.held->IoStatus.Status = STATUS_SUCCESS;
            IoCompleteRequest(Stack::lower.held, IO_NO_INCREMENT);
            KeLowerIrql(old);
        });
        completer.join();
        if (middleHasRoutine) {
            EXPECT_TRUE(Stack::middle.sawPendingReturned);
        }
        EXPECT_TRUE(Stack::ownerSawPendingReturned);
        IoFreeIrp(irp);
    }
}

TEST_F(IrpTest, CompletingTwiceIsReported) {
    Stack stack;
    Stack::middle.routineResult = STATUS_MORE_PROCESSING_REQUIRED;
    PIRP irp = stack.newRequest();
    IoCallDriver(stack.middleDevice, irp);
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    // The call before this one ended at the owner, whose routine kept the request allocated. This
    // one therefore touches valid memory but finds no routine left to run.
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    EXPECT_EQ(ksim::TakeViolations().size(), 1u);
    IoFreeIrp(irp);
}

TEST_F(IrpTest, TooFewStackLocationsHaltTheSystem) {
    Stack stack;
    // The statement runs in a child process, so the request it allocates does not count as left
    // behind here. The call to the middle device uses up the single location, and its call to the
    // lower device has none.
    EXPECT_DEATH(
        {
            PIRP irp = IoAllocateIrp(1, FALSE);  // one location short for the middle device
            IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
            IoCallDriver(stack.middleDevice, irp);
        },
        "bug check 0x35");
}

struct CancelQueue {
    inline static PIRP queued = nullptr;
    inline static int cancelCalls = 0;
    static VOID cancel(PDEVICE_OBJECT, PIRP irp) {
        ++cancelCalls;
        // A cancel routine is entered with the cancel spin lock held. It is released, back to the
        // level saved in the request, before completion runs other code.
        IoReleaseCancelSpinLock(irp->CancelIrql);
        queued = nullptr;
        irp->IoStatus.Status = STATUS_CANCELLED;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
    }
    static NTSTATUS dispatch(PDEVICE_OBJECT, PIRP irp) {
        IoMarkIrpPending(irp);
        queued = irp;
        // From here on IoCancelIrp finds a routine to call and returns TRUE.
        IoSetCancelRoutine(irp, cancel);
        return STATUS_PENDING;
    }
};

TEST_F(IrpTest, BuiltRequestIsFreedByTheLayerAndCancelReachesTheLowerDriver) {
    PDRIVER_OBJECT driver = ksim::CreateDriverObject(u"\\Driver\\Queue");
    driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = CancelQueue::dispatch;
    PDEVICE_OBJECT device;
    ASSERT_EQ(IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device),
              STATUS_SUCCESS);
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    // Starts with values that differ from the expected outcome, so STATUS_CANCELLED below shows
    // that the layer wrote the block.
    IO_STATUS_BLOCK status{STATUS_SUCCESS, 99};
    PIRP irp = IoBuildDeviceIoControlRequest(0x220003, device, nullptr, 0, nullptr, 0, TRUE, &event,
                                             &status);
    ASSERT_EQ(IoCallDriver(device, irp), STATUS_PENDING);
    EXPECT_EQ(KeReadStateEvent(&event), 0);
    // The cancel routine completes the request inside this call, so the event is already set on
    // return. The request is gone by then and `irp` must not be used again.
    EXPECT_TRUE(IoCancelIrp(irp));
    EXPECT_EQ(CancelQueue::cancelCalls, 1);
    EXPECT_EQ(KeReadStateEvent(&event), 1);
    EXPECT_EQ(status.Status, STATUS_CANCELLED);
    IoDeleteDevice(device);
    ksim::DeleteDriverObject(driver);
}

struct EchoDriver {
    static NTSTATUS dispatch(PDEVICE_OBJECT, PIRP irp) {
        // A buffered request has one system buffer for input and output, so changing it in place
        // produces the output.
        auto* buffer = static_cast<UCHAR*>(irp->AssociatedIrp.SystemBuffer);
        for (int i = 0; i < 3; ++i) buffer[i] = UCHAR(buffer[i] + 1);
        irp->IoStatus = {STATUS_SUCCESS, 3};
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_SUCCESS;
    }

    // Sends {1, 2, 3} as a buffered device control with an output buffer of `outLength` bytes
    // of `out`; the echo always reports 3 output bytes.
    static NTSTATUS send(UCHAR* out, ULONG outLength, IO_STATUS_BLOCK& status) {
        PDRIVER_OBJECT driver = ksim::CreateDriverObject(u"\\Driver\\Echo");
        driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = dispatch;
        PDEVICE_OBJECT device;
        IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
        KEVENT event;
        KeInitializeEvent(&event, NotificationEvent, FALSE);
        UCHAR in[3] = {1, 2, 3};
        PIRP irp = IoBuildDeviceIoControlRequest(CTL_CODE(0x22, 0x800, METHOD_BUFFERED, 0), device,
                                                 in, 3, out, outLength, FALSE, &event, &status);
        // The dispatch routine completes the request before returning, so `out` and `status` are
        // filled here without waiting on the event, and the device can be deleted.
        const NTSTATUS sent = IoCallDriver(device, irp);
        IoDeleteDevice(device);
        ksim::DeleteDriverObject(driver);
        return sent;
    }
};

// The input {1, 2, 3} comes back as {2, 3, 4}.
TEST_F(IrpTest, BufferedDeviceControlCopiesInputInAndOutputOut) {
    IO_STATUS_BLOCK status{};
    UCHAR out[3] = {};
    EXPECT_EQ(EchoDriver::send(out, 3, status), STATUS_SUCCESS);
    EXPECT_EQ(status.Information, 3u);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[2], 4);
}
// A driver reporting more output than the caller's buffer holds: only the buffer is filled.
TEST_F(IrpTest, BufferedDeviceControlReportingMoreThanTheOutputBufferIsAViolation) {
    IO_STATUS_BLOCK status{};
    // The array is one byte longer than the length passed on, so a copy of all 3 reported bytes
    // would overwrite the 0xEE marker.
    UCHAR out[3] = {0, 0, 0xEE};
    EchoDriver::send(out, 2, status);
    const auto violations = ksim::TakeViolations();
    ASSERT_EQ(violations.size(), 1u);
    EXPECT_NE(violations[0].find("3 output bytes for an output buffer of 2"), std::string::npos);
    EXPECT_EQ(out[1], 3);
    EXPECT_EQ(out[2], 0xEE);
}
}  // namespace
