#include "driver/kernel/Irql.h"
#include "driver/usb/UsbRequests.h"

namespace {
constexpr LONGLONG synchronousLimit = -5LL * 1000 * 10000;  // 5 s, relative

// Holds a synchronous request at this level until its waiter has finished with it, so that a
// cancellation after the time-out never meets a request that is already gone.
NTSTATUS holdSynchronousRequest(PDEVICE_OBJECT, PIRP, PVOID Context) {
    KeSetEvent(static_cast<PKEVENT>(Context), IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}
}  // namespace

NTSTATUS USB2SER_CallUSBD(PDEVICE_OBJECT DeviceObject, PURB Urb) {
    PAGED_CODE();
    PDEVICE_EXTENSION extension = USB2SER_Extension(DeviceObject);
    KEVENT finished, held;
    KeInitializeEvent(&finished, NotificationEvent, FALSE);
    KeInitializeEvent(&held, NotificationEvent, FALSE);
    IO_STATUS_BLOCK ioStatus{STATUS_UNSUCCESSFUL, 0};
    PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB,
                                             extension->TopOfStackDeviceObject, nullptr, 0, nullptr,
                                             0, TRUE, &finished, &ioStatus);
    if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = Urb;
    IoSetCompletionRoutine(irp, holdSynchronousRequest, &held, TRUE, TRUE, TRUE);

    if (IoCallDriver(extension->TopOfStackDeviceObject, irp) == STATUS_PENDING) {
        LARGE_INTEGER limit{synchronousLimit};
        if (KeWaitForSingleObject(&held, Executive, KernelMode, FALSE, &limit) == STATUS_TIMEOUT) {
            IoCancelIrp(irp);
            KeWaitForSingleObject(&held, Executive, KernelMode, FALSE, nullptr);
        }
    }
    IoCompleteRequest(irp, IO_NO_INCREMENT);  // lets the layer fill the status block and free it
    return ioStatus.Status;
}
