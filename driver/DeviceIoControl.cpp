#include "driver/Brx2com.h"

// The device I/O control codes are not served yet: every code is answered as an unknown one.
NTSTATUS USB2SER_ProcessIOCTL(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    USB2SER_IncrementIoCount(DeviceObject);
    Irp->IoStatus.Status = STATUS_INVALID_PARAMETER;
    Irp->IoStatus.Information = 0;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    USB2SER_DecrementIoCount(DeviceObject);
    return STATUS_INVALID_PARAMETER;
}
