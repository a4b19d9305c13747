/*
 * Switches DTR, RTS and the break signal of a port by USB class requests. DTR and RTS share one
 * request that carries both lines, so ControlLineState remembers them and a change to one resends
 * the other as it was. Break keeps no state and is sent asynchronously at any IRQL.
 */
#include <atomic>

#include "driver/chip/ChipControl.h"
#include "driver/kernel/Irql.h"
#include "driver/naming/PortNaming.h"
#include "driver/transfer/Transfers.h"
#include "driver/usb/UsbRequests.h"

namespace {
constexpr UCHAR SET_CONTROL_LINE_STATE = 0x22;
constexpr UCHAR SEND_BREAK = 0x23;
constexpr USHORT LINE_DTR = 0x01;
constexpr USHORT LINE_RTS = 0x02;
// In the USB communications class this value holds the break until a request with 0 ends it.
constexpr USHORT BREAK_START = 0xFFFF;
constexpr USHORT BREAK_END = 0;

// Changes one line in ControlLineState and returns the whole new value.
USHORT updateLine(PDEVICE_EXTENSION extension, USHORT line, BOOLEAN on) {
    // The atomic update keeps a DTR and an RTS change on two threads from losing one another. The
    // fetch returns the old value, so the change is applied again for the result: 0x01 with RTS
    // switched on gives 0x03.
    std::atomic_ref<USHORT> state(extension->ControlLineState);
    if (on) return USHORT(state.fetch_or(line) | line);
    return USHORT(state.fetch_and(USHORT(~line)) & ~line);
}

// A synchronous request would block, which is allowed only at PASSIVE_LEVEL.
BOOLEAN setLine(USHORT line, BOOLEAN on, LONG port) {
    PortServiceGuard guard(port);
    PDEVICE_OBJECT device = guard.Device();
    if (device == nullptr) return FALSE;
    const USHORT lines = updateLine(USB2SER_Extension(device), line, on);
    if (KeGetCurrentIrql() == PASSIVE_LEVEL)
        USB2SER_ClassRequest(device, FALSE, SET_CONTROL_LINE_STATE, lines, nullptr, 0, nullptr);
    else
        USB2SER_AsyncControlRequest(device, URB_FUNCTION_CLASS_INTERFACE, SET_CONTROL_LINE_STATE,
                                    lines, 0);
    return TRUE;
}
}  // namespace

BOOLEAN USB2SER_SetDTRState(BOOLEAN On, LONG Port) { return setLine(LINE_DTR, On, Port); }

BOOLEAN USB2SER_SetRTSState(BOOLEAN On, LONG Port) { return setLine(LINE_RTS, On, Port); }

BOOLEAN USB2SER_SetBreakState(BOOLEAN On, LONG Port) {
    PortServiceGuard guard(Port);
    if (guard.Device() == nullptr) return FALSE;
    USB2SER_AsyncControlRequest(guard.Device(), URB_FUNCTION_CLASS_INTERFACE, SEND_BREAK,
                                On ? BREAK_START : BREAK_END, 0);
    return TRUE;
}
