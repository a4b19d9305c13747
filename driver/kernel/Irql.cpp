/*
 * Simulates the processor level with one variable per thread and reports calls that break the
 * level rules. Raising and lowering change that variable, and the assertions compare it with a
 * limit. A report does not stop the operation: the requested level is still set afterwards.
 * KiRoleCall brackets a call to a routine, checking the level on entry and comparing it again when
 * the scope ends.
 */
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

void KiAssertPagedCode(const char* routine) {
    // Stricter than "below DISPATCH_LEVEL": APC_LEVEL (1) is reported too.
    if (currentIrql > PASSIVE_LEVEL)
        KeReportViolation("%s is paged code, called at IRQL %u", routine, currentIrql);
}

KiRoleCall::KiRoleCall(KIRQL highest, const char* role) : role_(role), entered_(currentIrql) {
    if (entered_ > highest)
        KeReportViolation("a %s called at IRQL %u (its role runs at up to %u)", role, entered_,
                          highest);
}

// The level is put back, so that one faulty routine does not spread violations to its callers.
KiRoleCall::~KiRoleCall() {
    if (currentIrql == entered_) return;
    // Report first, because the message needs the wrong level that the next line overwrites.
    KeReportViolation("a %s returned at IRQL %u, entered at %u", role_, currentIrql, entered_);
    currentIrql = entered_;
}
