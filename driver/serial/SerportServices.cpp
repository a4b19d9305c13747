/*
 * Keeps the serial-port driver's callbacks in globals shared by all ports, and serves its requests
 * to signal transmission, set the baud rate table and switch break. Each callback is swapped
 * atomically, so a concurrent reader gets either the old pointer or the new one, and passing null
 * withdraws it.
 */
#include "driver/chip/ChipControl.h"
#include "driver/kernel/Interlocked.h"
#include "driver/naming/PortNaming.h"
#include "driver/serial/SerialServices.h"

SETMSRSHADOW* pSetMSRShadow;
SETREADQUEUE* pSetReadQueue;
CABLEREMOVE* pCableRemove;
WRITEOUTQUEUE* pWriteOutQueue;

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
    // The guard holds the device until return, so the event cannot vanish while being set.
    PortServiceGuard guard(Port);
    if (guard.Device() == nullptr) return FALSE;
    KeSetEvent(&USB2SER_Extension(guard.Device())->TxKickEvent, 1, FALSE);
    return TRUE;
}

BOOLEAN ExtBaudrateForSerport(const char* Text) {
    USB2SER_SetExtBaudRateTable(Text);
    return TRUE;
}

BOOLEAN SetBreakForSerport(UCHAR On, LONG Port) { return USB2SER_SetBreakState(On != 0, Port); }
