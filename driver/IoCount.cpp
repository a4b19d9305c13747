#include "driver/Brx2com.h"
#include "driver/kernel/Interlocked.h"

LONG USB2SER_IncrementIoCount(PDEVICE_OBJECT DeviceObject) {
    return InterlockedIncrement(&USB2SER_Extension(DeviceObject)->IoCount);
}

LONG USB2SER_DecrementIoCount(PDEVICE_OBJECT DeviceObject) {
    PDEVICE_EXTENSION extension = USB2SER_Extension(DeviceObject);
    const LONG count = InterlockedDecrement(&extension->IoCount);
    if (count == 0) KeSetEvent(&extension->RemoveEvent, IO_NO_INCREMENT, FALSE);
    return count;
}

LONG USB2SER_IncrementIoCount_Data(PDEVICE_OBJECT DeviceObject) {
    PDEVICE_EXTENSION extension = USB2SER_Extension(DeviceObject);
    const LONG count = InterlockedIncrement(&extension->DataIoCount);
    if (count == 1) KeClearEvent(&extension->DataIdleEvent);
    return count;
}

LONG USB2SER_DecrementIoCount_Data(PDEVICE_OBJECT DeviceObject) {
    PDEVICE_EXTENSION extension = USB2SER_Extension(DeviceObject);
    const LONG count = InterlockedDecrement(&extension->DataIoCount);
    if (count == 0) KeSetEvent(&extension->DataIdleEvent, IO_NO_INCREMENT, FALSE);
    return count;
}

LONG USB2SER_IncrementIoCount_Ctrl(PDEVICE_OBJECT DeviceObject) {
    PDEVICE_EXTENSION extension = USB2SER_Extension(DeviceObject);
    const LONG count = InterlockedIncrement(&extension->CtrlIoCount);
    if (count == 1) KeClearEvent(&extension->CtrlIdleEvent);
    return count;
}

LONG USB2SER_DecrementIoCount_Ctrl(PDEVICE_OBJECT DeviceObject) {
    PDEVICE_EXTENSION extension = USB2SER_Extension(DeviceObject);
    const LONG count = InterlockedDecrement(&extension->CtrlIoCount);
    if (count == 0) KeSetEvent(&extension->CtrlIdleEvent, IO_NO_INCREMENT, FALSE);
    return count;
}
