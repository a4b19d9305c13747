#include "driver/kernel/Clock.h"
#include "driver/kernel/Interlocked.h"
#include "driver/kernel/Irql.h"
#include "driver/transfer/Transfers.h"

namespace {
constexpr LONGLONG cancelRound = -10 * 10000;  // 10 ms, relative
}

// The slot keeps the cancelling mark until the request is settled, so that no starter can put a
// next request of the kind in it while the claim flag still belongs to this one.
PIRP USB2SER_TakeTransferForCancel(PDEVICE_EXTENSION DeviceExtension, ULONG PipeKind) {
    if (PipeKind >= PIPE_KIND_COUNT) return nullptr;
    std::atomic_ref<PIRP> slot(DeviceExtension->TransferIrp[PipeKind]);
    PIRP irp = slot.load();
    do {
        if (irp == nullptr || irp == USB2SER_TRANSFER_CANCELLING) return nullptr;
    } while (!slot.compare_exchange_weak(irp, USB2SER_TRANSFER_CANCELLING));
    return irp;
}

// The claim flag is reset before the slot is freed: a next request always finds it at 0.
BOOLEAN USB2SER_SettleTakenTransfer(PDEVICE_EXTENSION DeviceExtension, ULONG PipeKind, PIRP Irp) {
    if (InterlockedExchange(&DeviceExtension->TransferClaimed[PipeKind], 1) == 0) return FALSE;
    IoFreeIrp(Irp);
    InterlockedExchange(&DeviceExtension->TransferClaimed[PipeKind], 0);
    InterlockedExchangePointer(&DeviceExtension->TransferIrp[PipeKind], PIRP(nullptr));
    return TRUE;
}

VOID CancelTheIrp(PDEVICE_EXTENSION DeviceExtension, ULONG PipeKind) {
    PIRP irp = USB2SER_TakeTransferForCancel(DeviceExtension, PipeKind);
    if (irp == nullptr) return;
    IoCancelIrp(irp);
    USB2SER_SettleTakenTransfer(DeviceExtension, PipeKind, irp);
}

VOID USB2SER_CancelAllIrps(PDEVICE_EXTENSION DeviceExtension) {
    CancelTheIrp(DeviceExtension, PIPE_KIND_STATUS);
    CancelTheIrp(DeviceExtension, PIPE_KIND_WRITE);
    CancelTheIrp(DeviceExtension, PIPE_KIND_READ);
}

VOID USB2SER_CancelTransfersUntil(PDEVICE_EXTENSION DeviceExtension, PKEVENT Done,
                                  LONGLONG WriteGrace, BOOLEAN Control) {
    PAGED_CODE();
    const ULONGLONG start = KeQueryInterruptTime();
    LARGE_INTEGER round{cancelRound};
    do {
        CancelTheIrp(DeviceExtension, PIPE_KIND_STATUS);
        if (LONGLONG(KeQueryInterruptTime() - start) >= WriteGrace)
            CancelTheIrp(DeviceExtension, PIPE_KIND_WRITE);
        CancelTheIrp(DeviceExtension, PIPE_KIND_READ);
        if (Control) USB2SER_CancelControlRequests(DeviceExtension);
    } while (KeWaitForSingleObject(Done, Executive, KernelMode, FALSE, &round) == STATUS_TIMEOUT);
}
