#include "driver/kernel/Interlocked.h"
#include "driver/kernel/Irql.h"
#include "driver/transfer/Transfers.h"
#include "driver/usb/UsbRequests.h"

namespace {
constexpr LONGLONG writeGrace = 5LL * 1000 * 10000;  // 5 s: a write on its way usually finishes
}

// The chains pend on the bus until something ends them: a stop cancels them, and waits until
// no completion is left that could still reach the interface information the next start replaces.
VOID USB2SER_HaltTransfers(PDEVICE_OBJECT DeviceObject) {
    PAGED_CODE();
    PDEVICE_EXTENSION extension = USB2SER_Extension(DeviceObject);
    WriteBooleanRelease(&extension->TransfersHalted, TRUE);
    USB2SER_CancelTransfersUntil(extension, &extension->DataIdleEvent, writeGrace, FALSE);
}

// A port that stayed open across a stop gets its chains back, and the worker asks the
// serial-port driver for its next chunk, which it may have held back while the device stopped.
VOID USB2SER_ResumeTransfers(PDEVICE_OBJECT DeviceObject) {
    PDEVICE_EXTENSION extension = USB2SER_Extension(DeviceObject);
    WriteBooleanRelease(&extension->TransfersHalted, FALSE);
    if (!ReadBooleanAcquire(&extension->PortIsOpen)) return;
    USB2SER_StartTransferChains(DeviceObject);
    if (extension->WorkerThread != nullptr) KeSetEvent(&extension->TxKickEvent, 1, FALSE);
}

// A kind whose slot holds a transfer is not started again (its slot refuses a second one).
VOID USB2SER_StartTransferChains(PDEVICE_OBJECT DeviceObject) {
    PDEVICE_EXTENSION extension = USB2SER_Extension(DeviceObject);
    if (ReadBooleanAcquire(&extension->Removing) || ReadBooleanAcquire(&extension->TransfersHalted))
        return;
    USB2SER_AsyncTransfer(DeviceObject, PIPE_KIND_STATUS, nullptr, STATUS_TRANSFER_LENGTH);
    USB2SER_AsyncTransfer(DeviceObject, PIPE_KIND_READ, nullptr, READ_TRANSFER_LENGTH);
}

// The start brings the chains of an open port back itself, so none starts while it halts them.
VOID USB2SER_StartIdleChain(PDEVICE_OBJECT DeviceObject, ULONG PipeKind, ULONG Length) {
    PAGED_CODE();
    PDEVICE_EXTENSION extension = USB2SER_Extension(DeviceObject);
    if (ReadBooleanAcquire(&extension->TransfersHalted) ||
        InterlockedReadPointer(&extension->TransferIrp[PipeKind]) != nullptr)
        return;
    USB2SER_ResetPipe(DeviceObject, PipeKind);
    USB2SER_AsyncTransfer(DeviceObject, PipeKind, nullptr, Length);
}
