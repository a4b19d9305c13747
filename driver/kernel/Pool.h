// Pool memory with tags. Every allocation is accounted, so tests can check that nothing is left
// outstanding and nothing was freed twice; failures can be injected.
#pragma once

#include <vector>

#include "driver/kernel/KernelTypes.h"

enum POOL_TYPE { NonPagedPool = 0, PagedPool = 1 };

PVOID ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T size, ULONG tag);
VOID ExFreePoolWithTag(PVOID block, ULONG tag);
VOID ExFreePool(PVOID block);

namespace ksim {
struct PoolAllocation {
    PVOID block;
    SIZE_T size;
    ULONG tag;
    POOL_TYPE type;
};

std::vector<PoolAllocation> OutstandingPool();
SIZE_T PoolDoubleFrees();
// The `skip` next allocations succeed, then `count` fail; count 0 ends the injection.
void InjectPoolFailures(ULONG skip, ULONG count);
// Only allocations with this tag are counted for injection (0 = every tag).
void InjectPoolFailuresForTag(ULONG tag);
// Injected failures that have not happened yet.
ULONG PoolFailuresLeft();
// Forgets every allocation and injection (memory still outstanding is released).
void ResetPool();
}  // namespace ksim
