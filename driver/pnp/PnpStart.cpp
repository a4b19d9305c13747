#include "driver/chip/ChipControl.h"
#include "driver/kernel/Irql.h"
#include "driver/naming/PortNaming.h"
#include "driver/pnp/PlugAndPlay.h"
#include "driver/transfer/Transfers.h"
#include "driver/usb/UsbRequests.h"

// The lower drivers start first; the start sequence runs whatever they report. A port that is
// open keeps working across a stop and this start: its chains run again at the end.
NTSTATUS USB2SER_HandleStartDevice(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    PAGED_CODE();
    PDEVICE_EXTENSION extension = USB2SER_Extension(DeviceObject);
    KEVENT lowerDone;
    KeInitializeEvent(&lowerDone, NotificationEvent, FALSE);
    IoCopyCurrentIrpStackLocationToNext(Irp);
    IoSetCompletionRoutine(Irp, USB2SER_DeferIrpCompletion, &lowerDone, TRUE, TRUE, TRUE);
    if (IoCallDriver(extension->TopOfStackDeviceObject, Irp) == STATUS_PENDING)
        KeWaitForSingleObject(&lowerDone, Executive, KernelMode, FALSE, nullptr);

    USB2SER_HaltTransfers(DeviceObject);  // a start without a stop before it replaces pipes too
    USB2SER_StartDevice(DeviceObject);
    USB2SER_CreateDevNode(DeviceObject);
    USB2SER_ResetDevice(DeviceObject);
    NTSTATUS result = USB2SER_Create_Thread(DeviceObject);
    USB2SER_QueryCOMPort(DeviceObject);
    if (!USB2SER_IsEEPROM067B(DeviceObject)) result = USB2SER_InitHW(DeviceObject);
    USB2SER_SetFlowThreshold(DeviceObject, 3);
    USB2SER_ResumeTransfers(DeviceObject);

    Irp->IoStatus.Status = result;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    return result;
}
