/*
 * Asks the power manager for a device power state, waits for the outcome and then records the new
 * state. The callback passes the status back through a block on the waiting thread's stack.
 */
#include "driver/kernel/Interlocked.h"
#include "driver/kernel/Irql.h"
#include "driver/kernel/Power.h"
#include "driver/power/PowerManagement.h"

namespace {
struct DevicePowerWait {
    KEVENT done;
    NTSTATUS status;
};
}  // namespace

NTSTATUS USB2SER_SendDeviceSetPower(PDEVICE_EXTENSION DeviceExtension,
                                    DEVICE_POWER_STATE DeviceState) {
    PAGED_CODE();
    DevicePowerWait wait;
    KeInitializeEvent(&wait.done, NotificationEvent, FALSE);
    wait.status = STATUS_SUCCESS;
    POWER_STATE state;
    state.DeviceState = DeviceState;
    NTSTATUS status = PoRequestPowerIrp(DeviceExtension->PhysicalDeviceObject, IRP_MN_SET_POWER,
                                        state, OnCompleteDeviceSetPower, &wait, nullptr);
    // The callback's result matters only after STATUS_PENDING; any other status is final, with no
    // event to wait for.
    if (status == STATUS_PENDING) {
        KeWaitForSingleObject(&wait.done, Executive, KernelMode, FALSE, nullptr);
        status = wait.status;
    }
    // Skipped when the extension already records the requested state, for instance D0 asked for
    // and D0 recorded.
    if (NT_SUCCESS(status) && DeviceState != InterlockedRead(&DeviceExtension->DevicePowerState))
        SetPowerState(DeviceExtension, DeviceState);
    return status;
}

VOID OnCompleteDeviceSetPower(PDEVICE_OBJECT, UCHAR, POWER_STATE, PVOID Context,
                              PIO_STATUS_BLOCK IoStatus) {
    auto* wait = static_cast<DevicePowerWait*>(Context);
    wait->status = IoStatus->Status;
    // The status goes in before the signal: once woken, the waiter may return and its stack block
    // is gone.
    KeSetEvent(&wait->done, IO_NO_INCREMENT, FALSE);
}

VOID SetPowerState(PDEVICE_EXTENSION DeviceExtension, LONG DeviceState) {
    InterlockedExchange(&DeviceExtension->DevicePowerState, DeviceState);
    POWER_STATE state;
    state.DeviceState = DEVICE_POWER_STATE(DeviceState);
    PoSetPowerState(DeviceExtension->PhysicalDeviceObject, DevicePowerState, state);
}
