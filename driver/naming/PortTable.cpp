#include "driver/kernel/Interlocked.h"
#include "driver/naming/PortNaming.h"

PDEVICE_OBJECT gDevObj[MAX_PORT_NUMBER + 1];
KSPIN_LOCK gDevObjLock;

namespace {
// Clears the device's entries except the one under `keep`; returns the number of the last
// entry found (-1 for none). Called with the table locked.
LONG clearEntriesOf(PDEVICE_OBJECT device, LONG keep) {
    LONG found = -1;
    for (LONG port = 0; port <= LONG(MAX_PORT_NUMBER); ++port) {
        if (gDevObj[port] != device) continue;
        found = port;
        if (port != keep) InterlockedExchangePointer(&gDevObj[port], PDEVICE_OBJECT(nullptr));
    }
    return found;
}
}  // namespace

LONG USB2SER_BeginRemoval(PDEVICE_OBJECT DeviceObject) {
    ksim::SpinLockGuard lock(gDevObjLock);
    WriteBooleanRelease(&USB2SER_Extension(DeviceObject)->Removing, TRUE);
    return clearEntriesOf(DeviceObject, -1);
}

BOOLEAN USB2SER_EnterPortEntry(PDEVICE_OBJECT DeviceObject, LONG Port) {
    if (!IsPortNumber(Port)) return FALSE;
    ksim::SpinLockGuard lock(gDevObjLock);
    clearEntriesOf(DeviceObject, Port);
    PDEVICE_OBJECT holder = gDevObj[Port];
    if (holder == nullptr) InterlockedExchangePointer(&gDevObj[Port], DeviceObject);
    return holder == nullptr || holder == DeviceObject;
}

LONG USB2SER_ClearPortEntry(PDEVICE_OBJECT DeviceObject) {
    ksim::SpinLockGuard lock(gDevObjLock);
    return clearEntriesOf(DeviceObject, -1);
}

// The lookup and the count are one step under the lock: the removal clears the entry under the
// same lock before it waits for the count, so a device found here cannot be freed until left.
PDEVICE_OBJECT USB2SER_EnterPortService(LONG Port) {
    if (!IsPortNumber(Port)) return nullptr;
    ksim::SpinLockGuard lock(gDevObjLock);
    PDEVICE_OBJECT device = gDevObj[Port];
    if (device == nullptr || ReadBooleanAcquire(&USB2SER_Extension(device)->Removing))
        return nullptr;
    USB2SER_IncrementIoCount(device);
    return device;
}

VOID USB2SER_LeavePortService(PDEVICE_OBJECT DeviceObject) {
    USB2SER_DecrementIoCount(DeviceObject);
}

LONG USB2SER_PortNumberOfDevice(PDEVICE_OBJECT DeviceObject) {
    return InterlockedRead(&USB2SER_Extension(DeviceObject)->PortNumber);
}

// A freshly loaded driver's table is empty, as a new image's zeroed data would be.
VOID USB2SER_ClearPortTable() {
    ksim::SpinLockGuard lock(gDevObjLock);
    for (PDEVICE_OBJECT& entry : gDevObj)
        InterlockedExchangePointer(&entry, PDEVICE_OBJECT(nullptr));
}
