#include "driver/Brx2com.h"
#include "driver/kernel/Interlocked.h"

// Whichever of this and the completion routine reaches the claim flag second frees the request.
VOID CancelTheIrp(PDEVICE_EXTENSION DeviceExtension, ULONG PipeKind) {
    if (PipeKind >= PIPE_KIND_COUNT) return;
    PIRP irp = InterlockedExchangePointer(&DeviceExtension->TransferIrp[PipeKind],
                                          static_cast<PIRP>(nullptr));
    if (irp == nullptr) return;
    IoCancelIrp(irp);
    if (InterlockedExchange(&DeviceExtension->TransferClaimed[PipeKind], 1) != 0) IoFreeIrp(irp);
}

VOID USB2SER_CancelAllIrps(PDEVICE_EXTENSION DeviceExtension) {
    CancelTheIrp(DeviceExtension, PIPE_KIND_STATUS);
    CancelTheIrp(DeviceExtension, PIPE_KIND_WRITE);
    CancelTheIrp(DeviceExtension, PIPE_KIND_READ);
}
