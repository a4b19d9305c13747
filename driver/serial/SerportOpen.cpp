// Opening and closing a port for the serial-port driver.
#include <atomic>

#include "driver/chip/ChipControl.h"
#include "driver/kernel/Interlocked.h"
#include "driver/kernel/Irql.h"
#include "driver/naming/PortNaming.h"
#include "driver/serial/SerialServices.h"
#include "driver/transfer/Transfers.h"

namespace {
// The modem status the chip last reported, given to the serial-port driver as the port opens.
void reportModemStatus(PDEVICE_EXTENSION extension, LONG port) {
    SETMSRSHADOW* setMsrShadow = InterlockedReadPointer(&pSetMSRShadow);
    const USHORT status = std::atomic_ref<USHORT>(extension->LastModemStatus).load();
    if (setMsrShadow == nullptr || status == 0 || ReadBooleanAcquire(&extension->CaptureMode))
        return;
    UCHAR word[2] = {UCHAR(status), UCHAR(status >> 8)};
    setMsrShadow(word, port);
}

void openPort(PDEVICE_OBJECT device, LONG port) {
    PDEVICE_EXTENSION extension = USB2SER_Extension(device);
    for (ULONG reg = 0; reg < CHIP_REGISTER_COUNT; ++reg) USB2SER_GetDCR(reg, port);
    USB2SER_MBUSConf2(port);
    USB2SER_ResetDataPipe(device, 1);
    USB2SER_ResetDataPipe(device, 0);
    InterlockedExchange(&extension->WritesInFlight, 0);  // a write lost before is forgotten
    reportModemStatus(extension, port);
    USB2SER_StartIdleChain(device, PIPE_KIND_STATUS, STATUS_TRANSFER_LENGTH);
    USB2SER_StartIdleChain(device, PIPE_KIND_READ, READ_TRANSFER_LENGTH);
}
}  // namespace

// Closing leaves the status and read chains running: what they bring is dropped while the port
// is closed. Closing also lets go of a node kept for the port since its cable was pulled.
BOOLEAN COMOpenedForSerport(UCHAR Opened, LONG Port) {
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) return TRUE;
    if (!Opened) USB2SER_DeleteKeptDevNode(Port);
    PortServiceGuard guard(Port);
    PDEVICE_OBJECT device = guard.Device();
    if (device == nullptr) return FALSE;
    WriteBooleanRelease(&USB2SER_Extension(device)->PortIsOpen, Opened ? TRUE : FALSE);
    if (Opened)
        openPort(device, Port);
    else
        USB2SER_MBUSConf1(Port);
    return TRUE;
}
