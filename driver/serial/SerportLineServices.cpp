// The serial-port services that read and set the line: its coding, its control lines and flow
// control, and the status pipe read on demand.
#include <cstring>

#include "driver/chip/ChipControl.h"
#include "driver/kernel/Irql.h"
#include "driver/naming/PortNaming.h"
#include "driver/transfer/Transfers.h"
#include "driver/usb/UsbRequests.h"

namespace {
constexpr UCHAR GET_LINE_CODING = 0x21;
constexpr ULONG LINE_CODING_SIZE = 7;

bool atPassiveLevel() { return KeGetCurrentIrql() == PASSIVE_LEVEL; }

// The line coding's fields in the serial state block; the other bytes stay as they are.
void storeLineCoding(UCHAR* block, const UCHAR* coding) {
    std::memcpy(block + SERIAL_STATE_BAUD_RATE, coding, 4);
    block[SERIAL_STATE_STOP_BITS] = coding[4];
    block[SERIAL_STATE_PARITY] = coding[5];
    block[SERIAL_STATE_DATA_BITS] = coding[6];
}
}  // namespace

// A blocking request is refused above PASSIVE_LEVEL rather than made where it cannot wait; a
// chip that answers with less than a whole line coding has not answered.
BOOLEAN GetStateForSerport(PUCHAR Block, LONG Port) {
    if (Block == nullptr || !atPassiveLevel()) return FALSE;
    PortServiceGuard guard(Port);
    if (guard.Device() == nullptr) return FALSE;
    UCHAR coding[LINE_CODING_SIZE] = {};
    ULONG received = 0;
    const NTSTATUS status = USB2SER_ClassRequest(guard.Device(), TRUE, GET_LINE_CODING, 0, coding,
                                                 sizeof coding, &received);
    if (!NT_SUCCESS(status) || received != sizeof coding) return FALSE;
    PDEVICE_EXTENSION extension = USB2SER_Extension(guard.Device());
    storeLineCoding(extension->SerialState, coding);
    std::memcpy(Block, extension->SerialState, SERIAL_STATE_SIZE);
    return TRUE;
}

BOOLEAN SetStateForSerport(PUCHAR Block, UCHAR Change, LONG Port) {
    if (Block == nullptr || !atPassiveLevel()) return FALSE;
    PortServiceGuard guard(Port);
    if (guard.Device() == nullptr) return FALSE;
    USB2SER_ApplyLineCoding(guard.Device(), Block, Change);
    return TRUE;
}

// Flow control reads a register synchronously: above PASSIVE_LEVEL it is refused.
BOOLEAN SetControlLineForSerport(CHAR Line, UCHAR State, LONG Port) {
    PortServiceGuard guard(Port);
    if (guard.Device() == nullptr) return FALSE;
    const BOOLEAN on = State != 0;
    switch (Line) {
        case SERPORT_LINE_DTR:
            USB2SER_SetDTRState(on, Port);
            return TRUE;
        case SERPORT_LINE_RTS:
            USB2SER_SetRTSState(on, Port);
            return TRUE;
        case SERPORT_LINE_HARDWARE_FLOW:
            if (!atPassiveLevel()) return FALSE;
            USB2SER_SetDCRState(on, Port);
            return TRUE;
        case SERPORT_LINE_SOFTWARE_FLOW:
            if (!atPassiveLevel()) return FALSE;
            USB2SER_SetXonXoffState(on, Port);  // a chip other than type 2 has none
            return TRUE;
        default:
            return TRUE;
    }
}

BOOLEAN GetIntStatusForSerport(PVOID, LONG Port) {
    if (!atPassiveLevel()) return FALSE;
    PortServiceGuard guard(Port);
    if (guard.Device() == nullptr) return FALSE;
    UCHAR packet[STATUS_TRANSFER_LENGTH];
    ULONG received;
    USB2SER_ReadInterrupt(guard.Device(), packet, sizeof packet, &received);
    return TRUE;
}
