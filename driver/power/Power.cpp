/*
 * Sorts incoming power requests by minor function: set-power goes to USB2SER_PowerSetPower, the
 * others are passed to the lower driver from here. Both ways down call PoStartNextPowerIrp before
 * PoCallDriver, because the request is no longer this driver's to touch afterwards.
 */
#include "driver/kernel/Power.h"

#include <cstring>

#include "driver/kernel/Irql.h"
#include "driver/kernel/Pool.h"
#include "driver/naming/PortNaming.h"
#include "driver/power/PowerManagement.h"
#include "driver/usb/UsbRequests.h"

namespace {
constexpr USHORT DEVICE_REMOTE_WAKEUP = 1;
}

NTSTATUS USB2SER_ControlRemoteWakeup(PDEVICE_OBJECT DeviceObject, BOOLEAN Enable) {
    PAGED_CODE();
    // Nonpaged, since the USB stack may touch the URB at raised IRQL. It is freed right after
    // USB2SER_CallUSBD, so the request must have ended when that call returns.
    auto* urb = static_cast<PURB>(ExAllocatePoolWithTag(
        NonPagedPool, sizeof(_URB_CONTROL_FEATURE_REQUEST), BRX2COM_POOL_TAG));
    if (urb == nullptr) return STATUS_NO_MEMORY;
    std::memset(urb, 0, sizeof(_URB_CONTROL_FEATURE_REQUEST));
    UsbBuildFeatureRequest(
        urb, Enable ? URB_FUNCTION_SET_FEATURE_TO_DEVICE : URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE,
        DEVICE_REMOTE_WAKEUP, 0);
    const NTSTATUS status = USB2SER_CallUSBD(DeviceObject, urb);
    ExFreePoolWithTag(urb, BRX2COM_POOL_TAG);
    return status;
}

NTSTATUS USB2SER_DefaultPowerHandler(PDEVICE_EXTENSION DeviceExtension, PIRP Irp) {
    // Has to come before the skip, while the current stack location is still this driver's.
    PoStartNextPowerIrp(Irp);
    IoSkipCurrentIrpStackLocation(Irp);
    return PoCallDriver(DeviceExtension->TopOfStackDeviceObject, Irp);
}

NTSTATUS USB2SER_PassDownToNextPowerDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    IoCopyCurrentIrpStackLocationToNext(Irp);
    PoStartNextPowerIrp(Irp);
    return PoCallDriver(USB2SER_Extension(DeviceObject)->TopOfStackDeviceObject, Irp);
}

NTSTATUS USB2SER_ProcessPowerIrp(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    PAGED_CODE();
    // Handlers may give the request away, yet DeviceObject is still needed for the decrement
    // below; the count spans both. After the switch only the local status is used, not Irp.
    USB2SER_IncrementIoCount(DeviceObject);
    NTSTATUS status;
    switch (IoGetCurrentIrpStackLocation(Irp)->MinorFunction) {
        case IRP_MN_WAIT_WAKE:
            USB2SER_DeleteDevNode(DeviceObject);
            status = USB2SER_PassDownToNextPowerDriver(DeviceObject, Irp);
            break;
        case IRP_MN_POWER_SEQUENCE:
            status = USB2SER_PassDownToNextPowerDriver(DeviceObject, Irp);
            break;
        case IRP_MN_SET_POWER:
            status = USB2SER_PowerSetPower(USB2SER_Extension(DeviceObject), Irp);
            break;
        default:
            status = USB2SER_DefaultPowerHandler(USB2SER_Extension(DeviceObject), Irp);
            break;
    }
    USB2SER_DecrementIoCount(DeviceObject);
    return status;
}
