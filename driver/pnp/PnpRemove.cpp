#include "driver/kernel/Irql.h"
#include "driver/naming/PortNaming.h"
#include "driver/pnp/PlugAndPlay.h"
#include "driver/transfer/Transfers.h"

// The removal takes the device out of the port table under the table's lock before it waits:
// a service finds the device and counts itself in IoCount in one step under that lock, so the
// wait below covers every service that can still reach the device. Control requests still
// outstanding are cancelled with the transfers: a bus that never completes one cannot hold the
// removal (or a write waiting for the control traffic to end) for ever.
NTSTATUS USB2SER_HandleRemoveDevice(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    PAGED_CODE();
    PDEVICE_EXTENSION extension = USB2SER_Extension(DeviceObject);
    USB2SER_IncrementIoCount(DeviceObject);
    const LONG port = USB2SER_BeginRemoval(DeviceObject);
    USB2SER_CancelAllIrps(extension);
    USB2SER_CancelControlRequests(extension);
    USB2SER_DecrementIoCount(DeviceObject);
    // Passed down even while the port is open: the request must be completed by someone.
    const NTSTATUS result = USB2SER_PassDown(DeviceObject, Irp);
    USB2SER_DecrementIoCount(DeviceObject);  // the hold taken in AddDevice
    USB2SER_Kill_Thread(DeviceObject);
    USB2SER_CancelTransfersUntil(extension, &extension->RemoveEvent, 0, TRUE);
    USB2SER_Cleanup(DeviceObject);
    if (port >= 0) USB2SER_CableRemove(port);  // a device that served no port reports none
    USB2SER_RemoveDevice(DeviceObject);
    IoDetachDevice(extension->TopOfStackDeviceObject);
    IoDeleteDevice(DeviceObject);
    return result;
}
