/*
 * Links the serial-port driver to this one: it stores the callbacks handed over and lets a port's
 * worker be woken. The pointers are swapped atomically because the worker reads pWriteOutQueue
 * without a lock.
 */
#include "driver/Brx2com.h"
#include "driver/kernel/Interlocked.h"

PDEVICE_OBJECT USB2SER_DeviceOfPort(LONG Port) {
    if (Port < 0 || Port > LONG(MAX_PORT_NUMBER)) return nullptr;
    return InterlockedReadPointer(&gDevObj[Port]);
}

BOOLEAN SetMSRShadowForSerport(SETMSRSHADOW* Callback) {
    InterlockedExchangePointer(&pSetMSRShadow, Callback);
    return TRUE;
}

BOOLEAN SetReadQueueForSerport(SETREADQUEUE* Callback) {
    InterlockedExchangePointer(&pSetReadQueue, Callback);
    return TRUE;
}

BOOLEAN CableRemoveForSerport(CABLEREMOVE* Callback) {
    InterlockedExchangePointer(&pCableRemove, Callback);
    return TRUE;
}

BOOLEAN WriteOutQueueForSerport(WRITEOUTQUEUE* Callback) {
    InterlockedExchangePointer(&pWriteOutQueue, Callback);
    return TRUE;
}

BOOLEAN KickTxForSerport(LONG Port) {
    PDEVICE_OBJECT device = USB2SER_DeviceOfPort(Port);
    if (device == nullptr) return FALSE;
    // The event resets when it wakes the worker, so several kicks before that merge into one pass.
    KeSetEvent(&USB2SER_Extension(device)->TxKickEvent, 1, FALSE);
    return TRUE;
}
