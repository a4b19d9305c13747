/*
 * Turns a device I/O control IRP into a USB2SER_IOCTL, finds its code in one of three tables,
 * checks both lengths against the entry and runs the entry's handler. The outcome comes back as a
 * status, and on every path the dispatch routine alone writes it to the IRP and completes it.
 */
#include "driver/ioctl/DeviceIoControl.h"

#include "driver/kernel/Irql.h"

namespace {
const USB2SER_IOCTL_CODE* findCode(ULONG code) {
    // The first match in this order wins. The address returned is that of the table's own entry,
    // so it outlives the local span.
    for (auto family :
         {USB2SER_SerialIoctlCodes(), USB2SER_CaptureIoctlCodes(), USB2SER_ChipIoctlCodes()})
        for (const USB2SER_IOCTL_CODE& entry : family)
            if (entry.Code == code) return &entry;
    return nullptr;
}

// A buffer shorter than what the code reads or writes is refused before anything is done: the
// system buffer holds only max(in, out) bytes.
NTSTATUS handle(USB2SER_IOCTL& request, ULONG code) {
    const USB2SER_IOCTL_CODE* entry = findCode(code);
    if (entry == nullptr) return STATUS_INVALID_PARAMETER;
    if (request.InLength < entry->InNeeded || request.OutLength < entry->OutNeeded)
        return STATUS_BUFFER_TOO_SMALL;
    return entry->Handler(request);
}
}  // namespace

NTSTATUS USB2SER_ProcessIOCTL(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    PAGED_CODE();
    USB2SER_IncrementIoCount(DeviceObject);
    // This refers into the IRP's stack location, so it may be read only before IoCompleteRequest.
    const auto& parameters = IoGetCurrentIrpStackLocation(Irp)->Parameters.DeviceIoControl;
    USB2SER_IOCTL request{DeviceObject,
                          USB2SER_Extension(DeviceObject),
                          static_cast<PUCHAR>(Irp->AssociatedIrp.SystemBuffer),
                          parameters.InputBufferLength,
                          parameters.OutputBufferLength,
                          0};
    const NTSTATUS status = handle(request, parameters.IoControlCode);
    Irp->IoStatus.Status = status;
    Irp->IoStatus.Information = NT_SUCCESS(status) ? request.Returned : 0;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    // The count drops only after completion, and the status is returned from a local because the
    // IRP may be gone by now.
    USB2SER_DecrementIoCount(DeviceObject);
    return status;
}
