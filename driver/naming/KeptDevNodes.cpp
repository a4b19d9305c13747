// A cable pulled while its port is open keeps its port's device node: the serial-port driver
// still has the port open. The node then goes one of two ways, whichever comes first: the cable
// plugged in again takes it over (and serves the same port from it), or the port is closed and
// the node is deleted, so that a cable that never comes back leaves nothing behind.
#include "driver/kernel/Interlocked.h"
#include "driver/kernel/Irql.h"
#include "driver/naming/PortNaming.h"

namespace {
// Changes under the port table's lock; the nodes themselves are deleted outside it.
DEVNODE keptDevNode[MAX_PORT_NUMBER + 1];
}  // namespace

VOID USB2SER_KeepDevNode(LONG Port, DEVNODE DevNode) {
    PAGED_CODE();
    if (!IsPortNumber(Port) || DevNode == 0) return;
    DEVNODE replaced;
    {
        ksim::SpinLockGuard lock(gDevObjLock);
        replaced = keptDevNode[Port];
        keptDevNode[Port] = DevNode;
    }
    if (replaced != 0 && replaced != DevNode) CONFIGMG_Remove_SubTree(replaced, 0);
}

BOOLEAN USB2SER_TakeKeptDevNode(DEVNODE DevNode) {
    ksim::SpinLockGuard lock(gDevObjLock);
    for (DEVNODE& kept : keptDevNode) {
        if (kept != DevNode) continue;
        kept = 0;
        return TRUE;
    }
    return FALSE;
}

VOID USB2SER_DeleteKeptDevNode(LONG Port) {
    PAGED_CODE();
    if (!IsPortNumber(Port)) return;
    DEVNODE kept;
    {
        ksim::SpinLockGuard lock(gDevObjLock);
        kept = keptDevNode[Port];
        keptDevNode[Port] = 0;
    }
    if (kept != 0) CONFIGMG_Remove_SubTree(kept, 0);
}

VOID USB2SER_ForgetKeptDevNodes() {
    ksim::SpinLockGuard lock(gDevObjLock);
    for (DEVNODE& kept : keptDevNode) kept = 0;
}
