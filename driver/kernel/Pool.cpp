/*
 * Serves pool requests from the host heap and records every live block with its size, tag and
 * type. Freeing looks the block up in that record first, which is how a repeated free or a wrong
 * tag is noticed. A small set of counters can make chosen allocations return null. The records and
 * counters share one mutex, and the level checks and the preemption point come before it is taken.
 */
#include "driver/kernel/Pool.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "driver/kernel/Irql.h"
#include "driver/kernel/Preemption.h"
#include "driver/kernel/Violation.h"

namespace {
constexpr UCHAR uninitialisedFill = 0xCD;  // pool memory is not zeroed

struct PoolState {
    std::mutex mutex;
    std::unordered_map<PVOID, ksim::PoolAllocation> live;
    SIZE_T doubleFrees = 0;
    ULONG skipBeforeFailure = 0;
    ULONG failuresLeft = 0;
    ULONG injectionTag = 0;
};

PoolState& pool() {
    static PoolState state;
    return state;
}

// The caller must hold the mutex. An allocation with another tag returns before either counter
// changes, so it uses up neither a skip nor a failure. With skip 1 and count 2, matching
// allocations go: succeed, fail, fail, succeed.
bool shouldFail(PoolState& state, ULONG tag) {
    if (state.failuresLeft == 0) return false;
    if (state.injectionTag != 0 && state.injectionTag != tag) return false;
    if (state.skipBeforeFailure > 0) {
        --state.skipBeforeFailure;
        return false;
    }
    --state.failuresLeft;
    return true;
}
}  // namespace

PVOID ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T size, ULONG tag) {
    if (type == PagedPool)
        KiAssertIrqlAtMost(APC_LEVEL, "a paged-pool allocation");
    else
        KiAssertIrqlAtMost(DISPATCH_LEVEL, "a pool allocation");
    // Placed before the lock, so nothing that runs at this point finds the pool mutex held by this
    // thread.
    KiPreemptionPoint(ksim::KernelCall::AllocatePool, nullptr);
    auto& state = pool();
    std::lock_guard lock(state.mutex);
    if (shouldFail(state, tag)) return nullptr;
    // A zero-byte request still gets a real byte, and so an address of its own, but is recorded
    // with size 0.
    PVOID block = std::malloc(size == 0 ? 1 : size);
    std::memset(block, uninitialisedFill, size);
    state.live.emplace(block, ksim::PoolAllocation{block, size, tag, type});
    return block;
}

VOID ExFreePoolWithTag(PVOID block, ULONG tag) {
    KiAssertIrqlAtMost(DISPATCH_LEVEL, "ExFreePool");
    auto& state = pool();
    std::lock_guard lock(state.mutex);
    const auto found = state.live.find(block);
    // An unknown block is counted and left alone; passing it to free could corrupt the host heap.
    // A null pointer ends up here too.
    if (found == state.live.end()) {
        ++state.doubleFrees;
        KeReportViolation("ExFreePool of %p, which is not allocated (freed twice?)", block);
        return;
    }
    // Tag 0 means "don't check". A mismatch is reported, but the block is still freed.
    if (tag != 0 && found->second.tag != tag)
        KeReportViolation("ExFreePoolWithTag with tag %08X on a block tagged %08X", tag,
                          found->second.tag);
    state.live.erase(found);
    std::free(block);
}

VOID ExFreePool(PVOID block) { ExFreePoolWithTag(block, 0); }

namespace ksim {
std::vector<PoolAllocation> OutstandingPool() {
    auto& state = pool();
    std::lock_guard lock(state.mutex);
    std::vector<PoolAllocation> result;
    for (const auto& [block, allocation] : state.live) result.push_back(allocation);
    return result;
}

SIZE_T PoolDoubleFrees() {
    auto& state = pool();
    std::lock_guard lock(state.mutex);
    return state.doubleFrees;
}

void InjectPoolFailures(ULONG skip, ULONG count) {
    auto& state = pool();
    std::lock_guard lock(state.mutex);
    state.skipBeforeFailure = skip;
    state.failuresLeft = count;
    // Ending an injection also drops its tag filter, so the next one counts all tags unless a tag
    // is set again.
    if (count == 0) state.injectionTag = 0;
}

void InjectPoolFailuresForTag(ULONG tag) {
    auto& state = pool();
    std::lock_guard lock(state.mutex);
    // Has no effect by itself: failures start when InjectPoolFailures sets a count.
    state.injectionTag = tag;
}

ULONG PoolFailuresLeft() {
    auto& state = pool();
    std::lock_guard lock(state.mutex);
    return state.failuresLeft;
}

void ResetPool() {
    auto& state = pool();
    std::lock_guard lock(state.mutex);
    // Pointers to these blocks are dead afterwards, and freeing one later is reported as a free of
    // unallocated memory.
    for (const auto& [block, allocation] : state.live) std::free(block);
    state.live.clear();
    state.doubleFrees = 0;
    state.skipBeforeFailure = 0;
    state.failuresLeft = 0;
    state.injectionTag = 0;
}
}  // namespace ksim
