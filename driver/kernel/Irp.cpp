/*
 * Allocates, sends, completes and cancels requests. A request carries an array of stack locations:
 * each IofCallDriver moves one location down and calls that device's dispatch routine, and
 * IofCompleteRequest walks back up, running the completion routines found on the way. Requests
 * from the two build functions belong to this layer, so when the walk passes the top, their result
 * is handed to the caller, their memory is freed and their event is set. Cancellation runs beside
 * this and takes the cancel routine by an atomic exchange.
 */
#include "driver/kernel/Irp.h"

#include <cstring>

#include "driver/kernel/DeviceObject.h"
#include "driver/kernel/Dispatcher.h"
#include "driver/kernel/Interlocked.h"
#include "driver/kernel/Irql.h"
#include "driver/kernel/Pool.h"
#include "driver/kernel/Power.h"
#include "driver/kernel/SpinLock.h"
#include "driver/kernel/Status.h"
#include "driver/kernel/Violation.h"

namespace {
constexpr ULONG irpTag = MakePoolTag('I', 'r', 'p', ' ');
constexpr ULONG bufferTag = MakePoolTag('I', 'r', 'p', 'B');
constexpr ULONG NO_MORE_IRP_STACK_LOCATIONS = 0x35;

// One lock serves the cancellation of all requests, so it is held only briefly and released by the
// cancel routine itself.
KSPIN_LOCK cancelSpinLock;

// The locations follow the request in the same allocation. Index 0 belongs to the lowest driver
// and StackCount - 1 to the first one called.
PIO_STACK_LOCATION stackBase(PIRP irp) { return reinterpret_cast<PIO_STACK_LOCATION>(irp + 1); }

// A cancelled request can match on the cancel flag even if its status is a success. Cancel is read
// atomically because IoCancelIrp may set it from another thread.
bool shouldInvoke(const IO_STACK_LOCATION& location, IRP& irp) {
    const bool cancelled = std::atomic_ref<BOOLEAN>(irp.Cancel).load();
    if (cancelled && (location.Control & SL_INVOKE_ON_CANCEL)) return true;
    if (NT_SUCCESS(irp.IoStatus.Status)) return location.Control & SL_INVOKE_ON_SUCCESS;
    return location.Control & SL_INVOKE_ON_ERROR;
}

// MajorFunction and DeviceObject are left alone. finishLayerOwnedRequest depends on this, as it
// reads the top location's MajorFunction after the walk has cleared that location.
void clearLocation(IO_STACK_LOCATION* location) {
    location->MinorFunction = 0;
    location->Flags = 0;
    location->Control = 0;
    std::memset(&location->Parameters, 0, sizeof location->Parameters);
    location->FileObject = nullptr;
    location->CompletionRoutine = nullptr;
    location->Context = nullptr;
}

// A driver that reports more output bytes than the caller's buffer holds would have the copy
// run past both buffers: only the buffer's length is copied, and the fault is reported.
void copyOutput(PIRP irp) {
    ULONG_PTR count = irp->IoStatus.Information;
    if (count > irp->UserBufferLength) {
        KeReportViolation(
            "a buffered device control request reports %lu output bytes for an "
            "output buffer of %lu",
            (unsigned long)count, (unsigned long)irp->UserBufferLength);
        count = irp->UserBufferLength;
    }
    std::memcpy(irp->UserBuffer, irp->AssociatedIrp.SystemBuffer, count);
}

// The end of a request the layer built: hand the result to the waiting caller and free it.
void finishLayerOwnedRequest(PIRP irp) {
    if (stackBase(irp)[irp->StackCount - 1].MajorFunction == IRP_MJ_POWER) KiPowerIrpFinished(irp);
    // IRP_INPUT_OPERATION is set only if the caller asked for output, and a failed request leaves
    // the caller's buffer untouched.
    if ((irp->Flags & IRP_BUFFERED_IO) && (irp->Flags & IRP_INPUT_OPERATION) &&
        irp->UserBuffer != nullptr && NT_SUCCESS(irp->IoStatus.Status))
        copyOutput(irp);
    if (irp->AssociatedIrp.SystemBuffer != nullptr)
        ExFreePoolWithTag(irp->AssociatedIrp.SystemBuffer, bufferTag);
    *irp->UserIosb = irp->IoStatus;
    // The event pointer is saved because the request is freed before it is used. Setting the event
    // comes last: the waiting caller may then go on at once and drop its event and status block.
    PKEVENT event = irp->UserEvent;
    IoFreeIrp(irp);
    KeSetEvent(event, IO_NO_INCREMENT, FALSE);
}
}  // namespace

PIRP IoAllocateIrp(CCHAR stackSize, BOOLEAN) {
    if (stackSize < 1) KeReportViolation("IoAllocateIrp with stack size %d", stackSize);
    const SIZE_T size = sizeof(IRP) + SIZE_T(stackSize) * sizeof(IO_STACK_LOCATION);
    auto* irp = static_cast<PIRP>(ExAllocatePoolWithTag(NonPagedPool, size, irpTag));
    if (irp == nullptr) return nullptr;
    std::memset(irp, 0, size);
    irp->Type = IO_TYPE_IRP;
    irp->Size = USHORT(size);
    irp->StackCount = stackSize;
    // Starts one past the last location, so there is no current one yet. With three locations the
    // number is 4 and the pointer is at index 3; the first IofCallDriver moves them to 3 and index
    // 2.
    irp->CurrentLocation = CCHAR(stackSize + 1);
    irp->Tail.Overlay.CurrentStackLocation = stackBase(irp) + stackSize;
    return irp;
}

VOID IoFreeIrp(PIRP irp) {
    if (irp->Type != IO_TYPE_IRP) {
        KeReportViolation("IoFreeIrp of %p, which is not a request (freed twice?)", (void*)irp);
        return;
    }
    if (InterlockedReadPointer(&irp->CancelRoutine) != nullptr)
        KeReportViolation("IoFreeIrp of a request that still has a cancel routine");
    irp->Type = 0;
    ExFreePoolWithTag(irp, irpTag);
}

NTSTATUS IofCallDriver(PDEVICE_OBJECT device, PIRP irp) {
    KiAssertIrqlAtMost(DISPATCH_LEVEL, "IoCallDriver");
    // Number and pointer must move together. With one location, the first call goes from 2 to 1,
    // and a second would reach 0 and stop the system.
    irp->CurrentLocation--;
    if (irp->CurrentLocation <= 0)
        KeBugCheckEx(NO_MORE_IRP_STACK_LOCATIONS, ULONG_PTR(irp), 0, 0, 0);
    PIO_STACK_LOCATION location = --irp->Tail.Overlay.CurrentStackLocation;
    location->DeviceObject = device;
    KiRoleCall call(KiDispatchIrqlOf(location->MajorFunction), "dispatch routine");
    // The dispatch routine may complete and free the request, so nothing here touches it after the
    // call.
    return device->DriverObject->MajorFunction[location->MajorFunction](device, irp);
}

VOID IofCompleteRequest(PIRP irp, CCHAR) {
    if (irp->Type != IO_TYPE_IRP || irp->CurrentLocation > irp->StackCount + 1) {
        KeReportViolation("IoCompleteRequest of a request that was already completed");
        return;
    }
    if (irp->IoStatus.Status == STATUS_PENDING)
        KeReportViolation("IoCompleteRequest with STATUS_PENDING");
    if (InterlockedReadPointer(&irp->CancelRoutine) != nullptr)
        KeReportViolation("IoCompleteRequest of a request that still has a cancel routine");

    // Walk up from the location of the driver that completes: each location's completion
    // routine belongs to the driver above it and receives that driver's device object.
    while (irp->CurrentLocation <= irp->StackCount) {
        // With two locations and the lower driver completing, index 0 holds the routine the upper
        // driver set, which gets that driver's device. Index 1 holds the sender's routine, which
        // gets a null device.
        IO_STACK_LOCATION* left = irp->Tail.Overlay.CurrentStackLocation;
        irp->PendingReturned = left->Control & SL_PENDING_RETURNED;
        irp->CurrentLocation++;
        irp->Tail.Overlay.CurrentStackLocation++;
        const bool atTop = irp->CurrentLocation > irp->StackCount;
        if (left->CompletionRoutine != nullptr && shouldInvoke(*left, *irp)) {
            // Copied out first because the location is cleared before the call, while the request
            // is still certain to exist.
            PIO_COMPLETION_ROUTINE routine = left->CompletionRoutine;
            PVOID context = left->Context;
            clearLocation(left);
            PDEVICE_OBJECT upper =
                atTop ? nullptr : IoGetCurrentIrpStackLocation(irp)->DeviceObject;
            KiRoleCall call(IO_COMPLETION_ROUTINE_IRQL, "completion routine");
            // The routine has taken the request over and may have freed it, so it is not touched
            // again. If it is completed later, the walk resumes at the location already moved to.
            if (routine(upper, irp, context) == STATUS_MORE_PROCESSING_REQUIRED) return;
        } else {
            // Without a routine to do it, the pending mark is carried up here. A routine that does
            // run has to mark the request itself.
            if (irp->PendingReturned && !atTop) IoMarkIrpPending(irp);
            clearLocation(left);
        }
    }
    if (irp->Flags & IRP_LAYER_OWNED) {
        finishLayerOwnedRequest(irp);
        return;
    }
    KeReportViolation("a request without an owner was completed past its top stack location");
}

// The exchange decides who owns the request: if a driver clears its routine while IoCancelIrp does
// the same, only one of them gets the non-null pointer.
PDRIVER_CANCEL IoSetCancelRoutine(PIRP irp, PDRIVER_CANCEL routine) {
    return InterlockedExchangePointer(&irp->CancelRoutine, routine);
}

VOID IoAcquireCancelSpinLock(KIRQL* irql) { KeAcquireSpinLock(&cancelSpinLock, irql); }

VOID IoReleaseCancelSpinLock(KIRQL irql) { KeReleaseSpinLock(&cancelSpinLock, irql); }

BOOLEAN IoCancelIrp(PIRP irp) {
    KiAssertIrqlAtMost(DISPATCH_LEVEL, "IoCancelIrp");
    if (irp->Type != IO_TYPE_IRP) {
        KeReportViolation("IoCancelIrp of %p, which is not a request (already freed?)", (void*)irp);
        return FALSE;
    }
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    // Set before the routine is taken, so a driver that installs its routine too late to be found
    // here can still notice the cancellation by checking Cancel afterwards.
    std::atomic_ref<BOOLEAN>(irp->Cancel).store(TRUE);
    PDRIVER_CANCEL routine = IoSetCancelRoutine(irp, nullptr);
    if (routine == nullptr) {
        IoReleaseCancelSpinLock(irql);
        return FALSE;
    }
    // The cancel routine needs this level to release the lock, since it does not see the local
    // variable.
    irp->CancelIrql = irql;
    routine(IoGetCurrentIrpStackLocation(irp)->DeviceObject, irp);  // releases the lock
    return TRUE;
}

VOID IoCopyCurrentIrpStackLocationToNext(PIRP irp) {
    PIO_STACK_LOCATION current = IoGetCurrentIrpStackLocation(irp);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    // Stops short of CompletionRoutine, so the current location's routine is not run a second time
    // for the next one. This relies on the field order of IO_STACK_LOCATION.
    std::memcpy(next, current, offsetof(IO_STACK_LOCATION, CompletionRoutine));
    // Drops the copied pending and invoke bits. IoSetCompletionRoutine must therefore come after
    // this copy, or its flags are lost.
    next->Control = 0;
}

VOID IoSetCompletionRoutine(PIRP irp, PIO_COMPLETION_ROUTINE routine, PVOID context,
                            BOOLEAN invokeOnSuccess, BOOLEAN invokeOnError,
                            BOOLEAN invokeOnCancel) {
    // The routine is stored in the lower driver's location, so it has to be set before the request
    // is sent down.
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->CompletionRoutine = routine;
    next->Context = context;
    next->Control = 0;
    if (invokeOnSuccess) next->Control |= SL_INVOKE_ON_SUCCESS;
    if (invokeOnError) next->Control |= SL_INVOKE_ON_ERROR;
    if (invokeOnCancel) next->Control |= SL_INVOKE_ON_CANCEL;
}

PIRP IoBuildDeviceIoControlRequest(ULONG ioControlCode, PDEVICE_OBJECT device, PVOID inputBuffer,
                                   ULONG inputLength, PVOID outputBuffer, ULONG outputLength,
                                   BOOLEAN internalDeviceIoControl, PKEVENT event,
                                   PIO_STATUS_BLOCK ioStatus) {
    // The caller is about to wait for the request: only possible at PASSIVE_LEVEL.
    KiAssertIrqlAtMost(PASSIVE_LEVEL, "IoBuildDeviceIoControlRequest");
    PIRP irp = IoAllocateIrp(device->StackSize, FALSE);
    if (irp == nullptr) return nullptr;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction =
        internalDeviceIoControl ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = ioControlCode;
    next->Parameters.DeviceIoControl.InputBufferLength = inputLength;
    next->Parameters.DeviceIoControl.OutputBufferLength = outputLength;
    if ((ioControlCode & 3) == METHOD_BUFFERED && (inputLength > 0 || outputLength > 0)) {
        // One buffer serves both directions and takes the larger size: 8 bytes in and 32 out give
        // 32 bytes, with the input in the first 8.
        const ULONG size = inputLength > outputLength ? inputLength : outputLength;
        irp->AssociatedIrp.SystemBuffer = ExAllocatePoolWithTag(NonPagedPool, size, bufferTag);
        if (irp->AssociatedIrp.SystemBuffer == nullptr) {
            IoFreeIrp(irp);
            return nullptr;
        }
        if (inputLength > 0) std::memcpy(irp->AssociatedIrp.SystemBuffer, inputBuffer, inputLength);
        irp->Flags |= IRP_BUFFERED_IO | (outputLength > 0 ? IRP_INPUT_OPERATION : 0);
    } else {
        next->Parameters.DeviceIoControl.Type3InputBuffer = inputBuffer;
    }
    irp->UserBuffer = outputBuffer;
    irp->UserBufferLength = outputLength;
    // Makes completion free the request, so the caller must not. The event and status block have
    // to stay alive until the event is set.
    irp->Flags |= IRP_LAYER_OWNED;
    irp->UserEvent = event;
    irp->UserIosb = ioStatus;
    irp->IoStatus.Status = STATUS_SUCCESS;
    return irp;
}

// The length and offset arguments are ignored, and the buffer is only recorded. Without
// IRP_BUFFERED_IO, completion copies nothing into it.
PIRP IoBuildSynchronousFsdRequest(UCHAR majorFunction, PDEVICE_OBJECT device, PVOID buffer, ULONG,
                                  PLARGE_INTEGER, PKEVENT event, PIO_STATUS_BLOCK ioStatus) {
    KiAssertIrqlAtMost(PASSIVE_LEVEL, "IoBuildSynchronousFsdRequest");
    PIRP irp = IoAllocateIrp(device->StackSize, FALSE);
    if (irp == nullptr) return nullptr;
    IoGetNextIrpStackLocation(irp)->MajorFunction = majorFunction;
    irp->UserBuffer = buffer;
    irp->Flags |= IRP_LAYER_OWNED;
    irp->UserEvent = event;
    irp->UserIosb = ioStatus;
    irp->IoStatus.Status = STATUS_SUCCESS;
    return irp;
}
