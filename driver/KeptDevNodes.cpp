// A cable pulled while its port is open keeps its port's device node: the serial-port driver
// still has the port open. The node then goes one of two ways, whichever comes first: the cable
// plugged in again takes it over (and serves the same port from it), or the port is closed and
// the node is deleted, so that a cable that never comes back leaves nothing behind.
#include "driver/Brx2com.h"
#include "driver/kernel/Interlocked.h"

namespace {
DEVNODE keptDevNode[MAX_PORT_NUMBER + 1];

bool isPortNumber(LONG port) { return port >= 0 && port <= LONG(MAX_PORT_NUMBER); }

// The table changes under the port table's lock; the nodes themselves are deleted outside it.
class TableLock {
  public:
    TableLock() { KeAcquireSpinLock(&gDevObjLock, &irql_); }
    ~TableLock() { KeReleaseSpinLock(&gDevObjLock, irql_); }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;

  private:
    KIRQL irql_;
};
}  // namespace

VOID USB2SER_KeepDevNode(LONG Port, DEVNODE DevNode) {
    if (!isPortNumber(Port) || DevNode == 0) return;
    DEVNODE replaced;
    {
        TableLock lock;
        replaced = keptDevNode[Port];
        keptDevNode[Port] = DevNode;
    }
    if (replaced != 0 && replaced != DevNode) CONFIGMG_Remove_SubTree(replaced, 0);
}

BOOLEAN USB2SER_TakeKeptDevNode(DEVNODE DevNode) {
    TableLock lock;
    for (DEVNODE& kept : keptDevNode) {
        if (kept != DevNode) continue;
        kept = 0;
        return TRUE;
    }
    return FALSE;
}

VOID USB2SER_DeleteKeptDevNode(LONG Port) {
    if (!isPortNumber(Port)) return;
    DEVNODE kept;
    {
        TableLock lock;
        kept = keptDevNode[Port];
        keptDevNode[Port] = 0;
    }
    if (kept != 0) CONFIGMG_Remove_SubTree(kept, 0);
}

VOID USB2SER_ForgetKeptDevNodes() {
    TableLock lock;
    for (DEVNODE& kept : keptDevNode) kept = 0;
}
