/*
 * Routes Plug and Play and system control requests to their handlers and keeps the device counted
 * as busy meanwhile. Removal is picked out first and runs without that count; other requests go
 * through dispatchPnp, or straight down when they are not Plug and Play. Each route either
 * completes the request or hands it to the next lower driver.
 */
#include "driver/kernel/Irql.h"
#include "driver/naming/PortNaming.h"
#include "driver/pnp/PlugAndPlay.h"
#include "driver/transfer/Transfers.h"

namespace {
NTSTATUS completeRequest(PIRP Irp, NTSTATUS status) {
    Irp->IoStatus.Status = status;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    return status;
}

// The transfers end before the device is unconfigured: nothing the bus held for them is ended
// for the driver. A device that could not be unconfigured stays started, with its transfers.
NTSTATUS handleStopDevice(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    USB2SER_HaltTransfers(DeviceObject);
    const NTSTATUS status = USB2SER_StopDevice(DeviceObject);
    // A stop must go down with a success status already set; a failed one is completed here
    // instead and does not reach the lower drivers.
    Irp->IoStatus.Status = status;
    if (!NT_SUCCESS(status)) {
        USB2SER_ResumeTransfers(DeviceObject);
        return completeRequest(Irp, status);
    }
    return USB2SER_PassDown(DeviceObject, Irp);
}

NTSTATUS handleQueryDeviceRelations(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    USB2SER_CreateDevNode(DeviceObject);
    USB2SER_QueryCOMPort(DeviceObject);
    return USB2SER_PassDown(DeviceObject, Irp);
}

NTSTATUS dispatchPnp(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    switch (IoGetCurrentIrpStackLocation(Irp)->MinorFunction) {
        case IRP_MN_START_DEVICE:
            return USB2SER_HandleStartDevice(DeviceObject, Irp);
        case IRP_MN_STOP_DEVICE:
            return handleStopDevice(DeviceObject, Irp);
        case IRP_MN_QUERY_DEVICE_RELATIONS:
            return handleQueryDeviceRelations(DeviceObject, Irp);
        case IRP_MN_QUERY_CAPABILITIES:
            return USB2SER_HandleQueryCapabilities(DeviceObject, Irp);
        case IRP_MN_QUERY_ID:
            return USB2SER_HandleQueryId(DeviceObject, Irp);
        default:
            return USB2SER_PassDown(DeviceObject, Irp);
    }
}
}  // namespace

NTSTATUS USB2SER_PassDown(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    IoCopyCurrentIrpStackLocationToNext(Irp);
    return IoCallDriver(USB2SER_Extension(DeviceObject)->TopOfStackDeviceObject, Irp);
}

NTSTATUS USB2SER_Dispatch(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    PAGED_CODE();
    PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(Irp);
    // Removal releases its own count in the middle of its sequence.
    if (location->MajorFunction == IRP_MJ_PNP && location->MinorFunction == IRP_MN_REMOVE_DEVICE)
        return USB2SER_HandleRemoveDevice(DeviceObject, Irp);
    // The count keeps the device and its extension alive while a handler runs, since the removal
    // waits for it to drain. A removal counted here would wait for itself.
    USB2SER_IncrementIoCount(DeviceObject);
    const NTSTATUS status = location->MajorFunction == IRP_MJ_PNP
                                ? dispatchPnp(DeviceObject, Irp)
                                : USB2SER_PassDown(DeviceObject, Irp);
    // By now the request may already be completed and freed, so only the device is used.
    USB2SER_DecrementIoCount(DeviceObject);
    return status;
}
