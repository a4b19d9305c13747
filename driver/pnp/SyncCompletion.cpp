#include "driver/pnp/PlugAndPlay.h"

// Both hand the request back to the dispatch routine waiting on the event in `Context`.
NTSTATUS USB2SER_DeferIrpCompletion(PDEVICE_OBJECT, PIRP, PVOID Context) {
    KeSetEvent(static_cast<PKEVENT>(Context), 1, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS SerialSyncCompletion(PDEVICE_OBJECT, PIRP, PVOID Context) {
    KeSetEvent(static_cast<PKEVENT>(Context), IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}
