// The processor level (IRQL), kept per thread.
#pragma once

#include "driver/kernel/KernelTypes.h"

KIRQL KeGetCurrentIrql();
VOID KeRaiseIrql(KIRQL newIrql, KIRQL* oldIrql);
VOID KeLowerIrql(KIRQL newIrql);

// Records a violation when the caller runs above `highest`; `what` names the operation.
void KiAssertIrqlAtMost(KIRQL highest, const char* what);
