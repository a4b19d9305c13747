// Asynchronous control requests are fire-and-forget for their senders, but their device keeps
// a list of them: removal cancels those still outstanding, since a bus that never completes
// one would otherwise hold the removal for ever.
#include "driver/kernel/Interlocked.h"
#include "driver/kernel/Pool.h"
#include "driver/transfer/Transfers.h"

namespace {
// A request not yet being cancelled, now held by the caller too; null when there is none.
USB2SER_CONTROL_CONTEXT* takeForCancel(PDEVICE_EXTENSION extension) {
    ksim::SpinLockGuard lock(extension->ControlLock);
    for (auto* context = extension->ControlRequests; context != nullptr; context = context->Next) {
        if (context->Cancelling) continue;
        context->Cancelling = TRUE;
        InterlockedIncrement(&context->References);
        return context;
    }
    return nullptr;
}

void unlink(USB2SER_CONTROL_CONTEXT* context) {
    PDEVICE_EXTENSION extension = USB2SER_Extension(context->DeviceObject);
    ksim::SpinLockGuard lock(extension->ControlLock);
    if (context->Previous != nullptr)
        context->Previous->Next = context->Next;
    else
        extension->ControlRequests = context->Next;
    if (context->Next != nullptr) context->Next->Previous = context->Previous;
}
}  // namespace

VOID USB2SER_TrackControlRequest(USB2SER_CONTROL_CONTEXT* Context) {
    PDEVICE_EXTENSION extension = USB2SER_Extension(Context->DeviceObject);
    InterlockedExchange(&Context->References, 1);
    ksim::SpinLockGuard lock(extension->ControlLock);
    Context->Previous = nullptr;
    Context->Next = extension->ControlRequests;
    if (Context->Next != nullptr) Context->Next->Previous = Context;
    extension->ControlRequests = Context;
}

// The last holder frees the request and leaves the counts; IoCount last, since removal may
// free the device as soon as it reaches 0.
VOID USB2SER_ReleaseControlRequest(USB2SER_CONTROL_CONTEXT* Context) {
    if (InterlockedDecrement(&Context->References) != 0) return;
    PDEVICE_OBJECT device = Context->DeviceObject;
    IoFreeIrp(Context->Irp);
    ExFreePoolWithTag(Context->Urb, BRX2COM_POOL_TAG);
    ExFreePoolWithTag(Context, BRX2COM_POOL_TAG);
    USB2SER_DecrementIoCount_Ctrl(device);
    USB2SER_DecrementIoCount(device);
}

// The request's status is not looked at: a failed asynchronous control request is dropped.
NTSTATUS USB2SER_AsyncComplete_Ctrl(PDEVICE_OBJECT, PIRP, PVOID Context) {
    auto* context = static_cast<USB2SER_CONTROL_CONTEXT*>(Context);
    unlink(context);
    USB2SER_ReleaseControlRequest(context);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// A request whose completion comes while it is being cancelled stays whole until both let go.
VOID USB2SER_CancelControlRequests(PDEVICE_EXTENSION DeviceExtension) {
    while (USB2SER_CONTROL_CONTEXT* context = takeForCancel(DeviceExtension)) {
        IoCancelIrp(context->Irp);
        USB2SER_ReleaseControlRequest(context);
    }
}
