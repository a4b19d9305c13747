// The processor level (IRQL), kept per thread.
#pragma once

#include "driver/kernel/KernelTypes.h"

KIRQL KeGetCurrentIrql();
VOID KeRaiseIrql(KIRQL newIrql, KIRQL* oldIrql);
VOID KeLowerIrql(KIRQL newIrql);

// Records a violation when the caller runs above `highest`; `what` names the operation.
void KiAssertIrqlAtMost(KIRQL highest, const char* what);

// Code that may block or touch pageable memory starts with PAGED_CODE(): called above
// PASSIVE_LEVEL it records a violation naming the routine, so the test that made the call fails.
void KiAssertPagedCode(const char* routine);
#define PAGED_CODE() KiAssertPagedCode(__func__)

// The kernel's side of calling a routine in a role (a completion, dispatch, work-item or
// power-completion routine): the caller must be at no more than the role's level, and the
// routine must return at the level it was entered at.
class KiRoleCall {
  public:
    KiRoleCall(KIRQL highest, const char* role);
    ~KiRoleCall();
    KiRoleCall(const KiRoleCall&) = delete;
    KiRoleCall& operator=(const KiRoleCall&) = delete;

  private:
    const char* role_;
    KIRQL entered_;
};
