#include "driver/kernel/Power.h"

#include "driver/kernel/Interlocked.h"
#include "driver/kernel/Irql.h"
#include "driver/power/PowerManagement.h"

namespace {
// The state the device was last recorded in, for a system request. The mark a stopped port
// leaves (5) counts as powered down: the next wake-up restores the chip, and a sleep after it
// is no wake-up.
LONG recordedForSystemRequest(PDEVICE_EXTENSION extension) {
    const LONG recorded = InterlockedRead(&extension->DevicePowerState);
    return recorded > PowerDeviceD3 ? PowerDeviceD3 : recorded;
}

// Released before it goes down; the completion routine finishes the power-up on the way back,
// holding the device against removal until then.
NTSTATUS passDownPoweringUp(PDEVICE_EXTENSION extension, PIRP Irp,
                            PIO_COMPLETION_ROUTINE completion) {
    USB2SER_IncrementIoCount(extension->FunctionalDeviceObject);
    PoStartNextPowerIrp(Irp);
    IoCopyCurrentIrpStackLocationToNext(Irp);
    IoSetCompletionRoutine(Irp, completion, nullptr, TRUE, TRUE, TRUE);
    return PoCallDriver(extension->TopOfStackDeviceObject, Irp);
}

// The restore after the wake-up finishes the request later, from a work item: it is pending.
NTSTATUS systemPower(PDEVICE_EXTENSION extension, PIRP Irp, SYSTEM_POWER_STATE systemState) {
    const LONG wanted = USB2SER_DeviceStateFor(systemState);
    const LONG recorded = recordedForSystemRequest(extension);
    if (wanted < recorded) {
        IoMarkIrpPending(Irp);
        passDownPoweringUp(extension, Irp, OnCompleteIncreaseSystemPower);
        return STATUS_PENDING;
    }
    if (wanted > recorded) {
        const NTSTATUS status = USB2SER_SendDeviceSetPower(extension, DEVICE_POWER_STATE(wanted));
        if (!NT_SUCCESS(status)) {
            PoStartNextPowerIrp(Irp);
            Irp->IoStatus.Status = status;
            Irp->IoStatus.Information = 0;
            IoCompleteRequest(Irp, IO_NO_INCREMENT);
            return status;
        }
    }
    return USB2SER_DefaultPowerHandler(extension, Irp);
}

NTSTATUS devicePower(PDEVICE_EXTENSION extension, PIRP Irp, DEVICE_POWER_STATE deviceState) {
    const LONG recorded = InterlockedRead(&extension->DevicePowerState);
    if (deviceState < recorded)
        return passDownPoweringUp(extension, Irp, OnCompleteIncreaseDevicePower);
    if (deviceState > recorded) SetPowerState(extension, deviceState);
    return USB2SER_DefaultPowerHandler(extension, Irp);
}
}  // namespace

DEVICE_POWER_STATE USB2SER_DeviceStateFor(SYSTEM_POWER_STATE SystemState) {
    return SystemState <= PowerSystemWorking ? PowerDeviceD0 : PowerDeviceD3;
}

NTSTATUS USB2SER_PowerSetPower(PDEVICE_EXTENSION DeviceExtension, PIRP Irp) {
    PAGED_CODE();
    const auto& power = IoGetCurrentIrpStackLocation(Irp)->Parameters.Power;
    switch (power.Type) {
        case SystemPowerState:
            return systemPower(DeviceExtension, Irp, power.State.SystemState);
        case DevicePowerState:
            return devicePower(DeviceExtension, Irp, power.State.DeviceState);
        default:
            return USB2SER_DefaultPowerHandler(DeviceExtension, Irp);
    }
}

// Runs where the lower driver completed the request, up to DISPATCH_LEVEL.
NTSTATUS OnCompleteIncreaseDevicePower(PDEVICE_OBJECT DeviceObject, PIRP Irp, PVOID) {
    if (Irp->PendingReturned) IoMarkIrpPending(Irp);
    const NTSTATUS status = Irp->IoStatus.Status;
    if (NT_SUCCESS(status))
        SetPowerState(USB2SER_Extension(DeviceObject),
                      IoGetCurrentIrpStackLocation(Irp)->Parameters.Power.State.DeviceState);
    USB2SER_DecrementIoCount(DeviceObject);
    return status;
}
