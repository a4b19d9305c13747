#include "driver/Brx2com.h"
#include "driver/kernel/Interlocked.h"

namespace {
// Waits for every dispatch routine and transfer completion still running. A chain that
// restarted itself just before `Removing` was seen is cancelled again on each round.
void waitForOutstandingWork(PDEVICE_EXTENSION extension) {
    LARGE_INTEGER round{-10 * 10000};  // 10 ms
    while (KeWaitForSingleObject(&extension->RemoveEvent, Executive, KernelMode, FALSE, &round) ==
           STATUS_TIMEOUT)
        USB2SER_CancelAllIrps(extension);
}

// No table entry may outlive the device object, whatever the port's state.
void forgetDevice(PDEVICE_OBJECT DeviceObject) {
    for (auto& entry : gDevObj)
        if (InterlockedReadPointer(&entry) == DeviceObject)
            InterlockedExchangePointer(&entry, static_cast<PDEVICE_OBJECT>(nullptr));
}
}  // namespace

NTSTATUS USB2SER_HandleRemoveDevice(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    PDEVICE_EXTENSION extension = USB2SER_Extension(DeviceObject);
    USB2SER_IncrementIoCount(DeviceObject);
    WriteBooleanRelease(&extension->Removing, TRUE);
    USB2SER_CancelAllIrps(extension);
    USB2SER_DecrementIoCount(DeviceObject);
    // Passed down even while the port is open: the request must be completed by someone.
    const NTSTATUS result = USB2SER_PassDown(DeviceObject, Irp);
    USB2SER_DecrementIoCount(DeviceObject);  // the hold taken in AddDevice
    USB2SER_Kill_Thread(DeviceObject);
    waitForOutstandingWork(extension);
    USB2SER_Cleanup(DeviceObject);
    USB2SER_CableRemove(extension->PortNumber);
    USB2SER_RemoveDevice(DeviceObject);
    forgetDevice(DeviceObject);
    IoDetachDevice(extension->TopOfStackDeviceObject);
    IoDeleteDevice(DeviceObject);
    return result;
}
