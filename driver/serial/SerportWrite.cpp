// Handing one chunk of transmit data to the chip.
#include <atomic>

#include "driver/kernel/Interlocked.h"
#include "driver/kernel/Irql.h"
#include "driver/naming/PortNaming.h"
#include "driver/transfer/Transfers.h"

namespace {
constexpr LONGLONG controlSettle = -2LL * 1000 * 10000;  // 2 s, relative

// Control changes (lines, break, flow control) sent just before go out before the data. Above
// PASSIVE_LEVEL nothing may wait: the data then go at once.
void waitForControlTraffic(PDEVICE_EXTENSION extension) {
    LARGE_INTEGER limit{KeGetCurrentIrql() == PASSIVE_LEVEL ? controlSettle : 0};
    KeWaitForSingleObject(&extension->CtrlIdleEvent, Executive, KernelMode, FALSE, &limit);
}

bool mayWrite(PDEVICE_EXTENSION extension) {
    return !ReadBooleanAcquire(&extension->Removing) &&
           !ReadBooleanAcquire(&extension->TransfersHalted);
}
}  // namespace

// One write is in flight at a time: the gate is claimed with a compare-exchange and opened
// again by the write's completion. A write that cannot be started (no memory, the transfers
// halted by a stop, no pipe) opens the gate again at once and is refused, so the serial-port
// driver keeps its data and the port does not stay unable to write.
BOOLEAN WriteForSerport(PUCHAR Data, ULONG Length, LONG Port) {
    PortServiceGuard guard(Port);
    PDEVICE_OBJECT device = guard.Device();
    if (device == nullptr || Data == nullptr) return FALSE;
    PDEVICE_EXTENSION extension = USB2SER_Extension(device);
    if (!mayWrite(extension) || InterlockedRead(&extension->WritesInFlight) > 0) return FALSE;
    waitForControlTraffic(extension);
    LONG idle = 0;
    if (!mayWrite(extension) ||
        !std::atomic_ref<LONG>(extension->WritesInFlight).compare_exchange_strong(idle, 1))
        return FALSE;
    BOOLEAN handedDown;
    USB2SER_StartTransfer(device, PIPE_KIND_WRITE, Data, Length, &handedDown);
    if (handedDown) return TRUE;
    InterlockedExchange(&extension->WritesInFlight, 0);
    return FALSE;
}
