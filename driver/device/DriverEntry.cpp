/*
 * Sets up the driver-wide state, fills in the driver object's dispatch table and answers the
 * requests that need no device work. Create, close and internal device control are completed on
 * the spot, each under a hold in IoCount that delays the device's removal until the request is
 * done.
 */
#include "driver/ioctl/DeviceIoControl.h"
#include "driver/kernel/Debug.h"
#include "driver/kernel/Irp.h"
#include "driver/kernel/Irql.h"
#include "driver/naming/PortNaming.h"
#include "driver/pnp/PlugAndPlay.h"
#include "driver/power/PowerManagement.h"

NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING) {
    PAGED_CODE();
    DbgPrint("brx2com.SYS:\t<Build: %s - %s>\n", __DATE__, __TIME__);
    // The lock and the tables are set up before DriverEntry returns, as devices can be added from
    // then on.
    KeInitializeSpinLock(&gDevObjLock);
    USB2SER_ClearPortTable();
    USB2SER_ForgetKeptDevNodes();
    DriverObject->MajorFunction[IRP_MJ_CREATE] = USB2SER_Create;
    DriverObject->MajorFunction[IRP_MJ_CLOSE] = USB2SER_Close;
    DriverObject->MajorFunction[IRP_MJ_DEVICE_CONTROL] = USB2SER_ProcessIOCTL;
    DriverObject->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = USB2SER_Process_Internal_IOCTL;
    DriverObject->MajorFunction[IRP_MJ_POWER] = USB2SER_ProcessPowerIrp;
    DriverObject->MajorFunction[IRP_MJ_SYSTEM_CONTROL] = USB2SER_Dispatch;
    DriverObject->MajorFunction[IRP_MJ_PNP] = USB2SER_Dispatch;
    DriverObject->DriverExtension->AddDevice = USB2SER_PnPAddDevice;
    DriverObject->DriverUnload = USB2SER_Unload;
    return STATUS_SUCCESS;
}

VOID USB2SER_Unload(PDRIVER_OBJECT) { PAGED_CODE(); }

NTSTATUS USB2SER_Create(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    PAGED_CODE();
    USB2SER_IncrementIoCount(DeviceObject);
    Irp->IoStatus.Status = STATUS_SUCCESS;
    Irp->IoStatus.Information = 0;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    // The hold is given back last, because at 0 the removal may free the device.
    USB2SER_DecrementIoCount(DeviceObject);
    return STATUS_SUCCESS;
}

NTSTATUS USB2SER_Process_Internal_IOCTL(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    USB2SER_IncrementIoCount(DeviceObject);
    Irp->IoStatus.Status = STATUS_INVALID_PARAMETER;
    Irp->IoStatus.Information = 0;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    USB2SER_DecrementIoCount(DeviceObject);
    // The status is repeated as a constant because the request may no longer exist once it has
    // been completed.
    return STATUS_INVALID_PARAMETER;
}
