#include "driver/kernel/Irql.h"

#include "driver/kernel/Violation.h"

namespace {
thread_local KIRQL currentIrql = PASSIVE_LEVEL;
}

KIRQL KeGetCurrentIrql() { return currentIrql; }

VOID KeRaiseIrql(KIRQL newIrql, KIRQL* oldIrql) {
    if (newIrql < currentIrql) KeReportViolation("KeRaiseIrql to a lower level %u", newIrql);
    *oldIrql = currentIrql;
    currentIrql = newIrql;
}

VOID KeLowerIrql(KIRQL newIrql) {
    if (newIrql > currentIrql) KeReportViolation("KeLowerIrql to a higher level %u", newIrql);
    currentIrql = newIrql;
}

void KiAssertIrqlAtMost(KIRQL highest, const char* what) {
    if (currentIrql > highest)
        KeReportViolation("%s called at IRQL %u (allowed up to %u)", what, currentIrql, highest);
}
