#include "driver/device/DeviceExtension.h"
#include "driver/kernel/Interlocked.h"

namespace {

// A count of outstanding work whose event is signalled while nothing is outstanding. The count
// and its event move together under the lock: a leave to 0 and an enter to 1 on two threads
// would otherwise leave the event set with work outstanding, or clear with none.
LONG EnterWork(PDEVICE_EXTENSION extension, LONG* count, PKEVENT idle) {
    KIRQL irql;
    KeAcquireSpinLock(&extension->IdleLock, &irql);
    const LONG entered = InterlockedIncrement(count);
    if (entered == 1) KeClearEvent(idle);
    KeReleaseSpinLock(&extension->IdleLock, irql);
    return entered;
}

LONG LeaveWork(PDEVICE_EXTENSION extension, LONG* count, PKEVENT idle) {
    KIRQL irql;
    KeAcquireSpinLock(&extension->IdleLock, &irql);
    const LONG left = InterlockedDecrement(count);
    if (left == 0) KeSetEvent(idle, IO_NO_INCREMENT, FALSE);
    KeReleaseSpinLock(&extension->IdleLock, irql);
    return left;
}

}  // namespace

// RemoveEvent is a synchronization event: the removal's wait resets it, so entering clears nothing.
// Leaving takes no lock: the removal may free the device as soon as the count is 0.
LONG USB2SER_IncrementIoCount(PDEVICE_OBJECT DeviceObject) {
    return InterlockedIncrement(&USB2SER_Extension(DeviceObject)->IoCount);
}

LONG USB2SER_DecrementIoCount(PDEVICE_OBJECT DeviceObject) {
    PDEVICE_EXTENSION extension = USB2SER_Extension(DeviceObject);
    const LONG left = InterlockedDecrement(&extension->IoCount);
    if (left == 0) KeSetEvent(&extension->RemoveEvent, IO_NO_INCREMENT, FALSE);
    return left;
}

LONG USB2SER_IncrementIoCount_Data(PDEVICE_OBJECT DeviceObject) {
    PDEVICE_EXTENSION extension = USB2SER_Extension(DeviceObject);
    return EnterWork(extension, &extension->DataIoCount, &extension->DataIdleEvent);
}

LONG USB2SER_DecrementIoCount_Data(PDEVICE_OBJECT DeviceObject) {
    PDEVICE_EXTENSION extension = USB2SER_Extension(DeviceObject);
    return LeaveWork(extension, &extension->DataIoCount, &extension->DataIdleEvent);
}

LONG USB2SER_IncrementIoCount_Ctrl(PDEVICE_OBJECT DeviceObject) {
    PDEVICE_EXTENSION extension = USB2SER_Extension(DeviceObject);
    return EnterWork(extension, &extension->CtrlIoCount, &extension->CtrlIdleEvent);
}

LONG USB2SER_DecrementIoCount_Ctrl(PDEVICE_OBJECT DeviceObject) {
    PDEVICE_EXTENSION extension = USB2SER_Extension(DeviceObject);
    return LeaveWork(extension, &extension->CtrlIoCount, &extension->CtrlIdleEvent);
}
