/*
 * Tracks outstanding work per device in three counters, each tied to an event that is set when its
 * count falls to 0, so that a waiter can block until the work has drained. The data and control
 * counts also clear their event when work starts again. An increment needs exactly one matching
 * decrement on the same counter.
 */
#include "driver/Brx2com.h"
#include "driver/kernel/Interlocked.h"

namespace {

// A count of outstanding work whose event is signalled while nothing is outstanding.
LONG EnterWork(LONG* count, PKEVENT idle) {
    const LONG entered = InterlockedIncrement(count);
    if (entered == 1) KeClearEvent(idle);
    return entered;
}

LONG LeaveWork(LONG* count, PKEVENT idle) {
    const LONG left = InterlockedDecrement(count);
    if (left == 0) KeSetEvent(idle, IO_NO_INCREMENT, FALSE);
    return left;
}

}  // namespace

// RemoveEvent is a synchronization event: the removal's wait resets it, so entering clears nothing.
LONG USB2SER_IncrementIoCount(PDEVICE_OBJECT DeviceObject) {
    return InterlockedIncrement(&USB2SER_Extension(DeviceObject)->IoCount);
}

// While the hold from AddDevice stands, a request moves the count from 1 to 2 and back, so
// RemoveEvent is set after the removal has dropped that hold.
LONG USB2SER_DecrementIoCount(PDEVICE_OBJECT DeviceObject) {
    PDEVICE_EXTENSION extension = USB2SER_Extension(DeviceObject);
    return LeaveWork(&extension->IoCount, &extension->RemoveEvent);
}

LONG USB2SER_IncrementIoCount_Data(PDEVICE_OBJECT DeviceObject) {
    PDEVICE_EXTENSION extension = USB2SER_Extension(DeviceObject);
    return EnterWork(&extension->DataIoCount, &extension->DataIdleEvent);
}

LONG USB2SER_DecrementIoCount_Data(PDEVICE_OBJECT DeviceObject) {
    PDEVICE_EXTENSION extension = USB2SER_Extension(DeviceObject);
    return LeaveWork(&extension->DataIoCount, &extension->DataIdleEvent);
}

LONG USB2SER_IncrementIoCount_Ctrl(PDEVICE_OBJECT DeviceObject) {
    PDEVICE_EXTENSION extension = USB2SER_Extension(DeviceObject);
    return EnterWork(&extension->CtrlIoCount, &extension->CtrlIdleEvent);
}

LONG USB2SER_DecrementIoCount_Ctrl(PDEVICE_OBJECT DeviceObject) {
    PDEVICE_EXTENSION extension = USB2SER_Extension(DeviceObject);
    return LeaveWork(&extension->CtrlIoCount, &extension->CtrlIdleEvent);
}
