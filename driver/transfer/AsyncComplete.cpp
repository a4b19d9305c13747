#include <cstring>

#include "driver/ioctl/DeviceIoControl.h"
#include "driver/kernel/Interlocked.h"
#include "driver/kernel/Pool.h"
#include "driver/serial/SerialServices.h"
#include "driver/transfer/Transfers.h"

namespace {
ULONG pipeKindOf(ULONG transferFlags) {
    if (transferFlags == USBD_TRANSFER_DIRECTION_IN) return PIPE_KIND_STATUS;
    if (transferFlags == USBD_TRANSFER_DIRECTION_OUT) return PIPE_KIND_WRITE;
    return PIPE_KIND_READ;
}

// Exactly one of this and CancelTheIrp frees the request. True when the request was still in
// its slot, that is, no cancellation has taken it; only this request is ever taken from it.
bool settleOwnership(PDEVICE_EXTENSION extension, ULONG kind, PIRP Irp) {
    PIRP expected = Irp;
    if (std::atomic_ref<PIRP>(extension->TransferIrp[kind])
            .compare_exchange_strong(expected, nullptr)) {
        IoFreeIrp(Irp);
        return true;
    }
    USB2SER_SettleTakenTransfer(extension, kind, Irp);
    return false;
}

// A packet too short to hold the status word is not passed on as one.
void statusArrived(PDEVICE_OBJECT device, PDEVICE_EXTENSION extension, const UCHAR* buffer,
                   ULONG count, bool chainGoesOn) {
    if (count >= STATUS_TRANSFER_LENGTH) {
        UCHAR packet[STATUS_TRANSFER_LENGTH];
        std::memcpy(packet, buffer, sizeof packet);
        SETMSRSHADOW* setMsrShadow = InterlockedReadPointer(&pSetMSRShadow);
        if (ReadBooleanAcquire(&extension->PortIsOpen) && setMsrShadow != nullptr)
            setMsrShadow(&packet[8], InterlockedRead(&extension->PortNumber));
        std::atomic_ref<USHORT>(extension->LastModemStatus)
            .store(USHORT(packet[8] | packet[9] << 8));
    }
    if (chainGoesOn)
        USB2SER_AsyncTransfer(device, PIPE_KIND_STATUS, nullptr, STATUS_TRANSFER_LENGTH);
}

// The write gate opens again: set, not decremented, so that a write which completes after an
// opening of the port already reset the gate does not leave it below 0.
void writeDone(PDEVICE_EXTENSION extension) {
    InterlockedExchange(&extension->WritesInFlight, 0);
    KeSetEvent(&extension->TxKickEvent, 1, FALSE);
}

void dataArrived(PDEVICE_OBJECT device, PDEVICE_EXTENSION extension, PUCHAR buffer, ULONG count,
                 bool chainGoesOn) {
    const bool capturing = USB2SER_CaptureReceived(extension, buffer, count);
    SETREADQUEUE* setReadQueue = InterlockedReadPointer(&pSetReadQueue);
    if (setReadQueue != nullptr && ReadBooleanAcquire(&extension->PortIsOpen) &&
        !ReadBooleanAcquire(&extension->Removing) && !capturing)
        setReadQueue(buffer, count, InterlockedRead(&extension->PortNumber));
    if (chainGoesOn) USB2SER_AsyncTransfer(device, PIPE_KIND_READ, nullptr, READ_TRANSFER_LENGTH);
}
}  // namespace

// The data count is left last but one, so that it covers the whole completion: a stop that
// waits for it cannot go on while a completion may still start a next transfer.
NTSTATUS USB2SER_AsyncComplete(PDEVICE_OBJECT, PIRP Irp, PVOID Context) {
    auto* transfer = static_cast<USB2SER_TRANSFER*>(Context);
    PDEVICE_OBJECT device = transfer->DeviceObject;
    PDEVICE_EXTENSION extension = USB2SER_Extension(device);
    const ULONG reported = transfer->Urb.TransferBufferLength;
    const ULONG transferred = reported < transfer->Length ? reported : transfer->Length;
    Irp->IoStatus.Information = transferred;
    const NTSTATUS status = Irp->IoStatus.Status;
    const ULONG kind = pipeKindOf(transfer->Urb.TransferFlags);
    // A transfer whose cancellation has begun still hands up what it brought, but the chain
    // ends there; so it does while a stop or start halts the transfers.
    const bool ownedItsSlot = settleOwnership(extension, kind, Irp);

    if (NT_SUCCESS(status) && !ReadBooleanAcquire(&extension->Removing)) {
        const bool chainGoesOn = ownedItsSlot && !ReadBooleanAcquire(&extension->TransfersHalted);
        switch (kind) {
            case PIPE_KIND_STATUS:
                statusArrived(device, extension, transfer->Buffer, transferred, chainGoesOn);
                break;
            case PIPE_KIND_WRITE:
                writeDone(extension);
                break;
            default:
                dataArrived(device, extension, transfer->Buffer, transferred, chainGoesOn);
                break;
        }
    }
    ExFreePoolWithTag(transfer->Buffer, BRX2COM_POOL_TAG);
    ExFreePoolWithTag(transfer, BRX2COM_POOL_TAG);
    USB2SER_DecrementIoCount_Data(device);
    USB2SER_DecrementIoCount(device);  // last: removal may free the device after this
    return STATUS_MORE_PROCESSING_REQUIRED;
}
