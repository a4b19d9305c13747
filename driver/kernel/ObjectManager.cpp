/*
 * Counts references to objects by address and maps handles to those addresses. A handle owns one
 * reference, taken when it is created and given back by ZwClose; the release that brings a count
 * to zero removes the record and runs the object's destroy function. All of this state sits behind
 * one non-recursive mutex. Functions here that call each other therefore do so before locking or
 * after unlocking, as a nested lock would deadlock.
 */
#include "driver/kernel/ObjectManager.h"

#include <mutex>
#include <unordered_map>

#include "driver/kernel/Dispatcher.h"
#include "driver/kernel/Status.h"
#include "driver/kernel/Violation.h"

namespace {
struct ObjectRecord {
    LONG references;
    std::function<void()> destroy;
};

struct Objects {
    std::mutex mutex;
    std::unordered_map<PVOID, ObjectRecord> live;
    std::unordered_map<HANDLE, PVOID> handles;
    // Handles run 4, 8, 12 and so on, so null is not handed out. A closed value is not put back
    // for reuse, which lets a stale handle be recognised.
    ULONG_PTR nextHandle = 4;
    NTSTATUS injectedFailure = STATUS_SUCCESS;
    ULONG failuresLeft = 0;
};

Objects& objects() {
    static Objects state;
    return state;
}
}  // namespace

void ObpRegisterObject(PVOID object, LONG references, std::function<void()> destroy) {
    auto& state = objects();
    std::lock_guard lock(state.mutex);
    // Replaces any record already held for this address.
    state.live[object] = ObjectRecord{references, std::move(destroy)};
}

VOID ObReferenceObject(PVOID object) {
    auto& state = objects();
    std::lock_guard lock(state.mutex);
    const auto found = state.live.find(object);
    if (found == state.live.end()) {
        // The mutex is held during the report, so reporting must not call back into these
        // functions.
        KeReportViolation("ObReferenceObject of %p, which is not a live object", object);
        return;
    }
    ++found->second.references;
}

LONG_PTR ObfDereferenceObject(PVOID object) {
    // Receives the destroy function so that it can run after the lock is gone; it may itself
    // release objects or close handles, which needs the same mutex.
    std::function<void()> destroy;
    LONG remaining = 0;
    {
        auto& state = objects();
        std::lock_guard lock(state.mutex);
        const auto found = state.live.find(object);
        if (found == state.live.end()) {
            KeReportViolation("ObfDereferenceObject of %p, which is not a live object", object);
            return 0;
        }
        remaining = --found->second.references;
        // With two references the first release returns 1 and leaves the record; the second
        // returns 0 and erases it before destruction, so the address is no longer live when
        // destroy runs.
        if (remaining == 0) {
            destroy = std::move(found->second.destroy);
            state.live.erase(found);
        }
    }
    if (destroy) destroy();
    return remaining;
}

HANDLE ObpCreateHandle(PVOID object) {
    // Must come before the lock below, because it takes the same mutex.
    ObReferenceObject(object);
    auto& state = objects();
    std::lock_guard lock(state.mutex);
    auto handle = reinterpret_cast<HANDLE>(state.nextHandle);
    state.nextHandle += 4;
    state.handles[handle] = object;
    return handle;
}

PVOID ObpObjectOfHandle(HANDLE handle) {
    auto& state = objects();
    std::lock_guard lock(state.mutex);
    const auto found = state.handles.find(handle);
    return found == state.handles.end() ? nullptr : found->second;
}

NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK access, POBJECT_TYPE, KPROCESSOR_MODE,
                                   PVOID* object, POBJECT_HANDLE_INFORMATION info) {
    {
        auto& state = objects();
        std::lock_guard lock(state.mutex);
        // Injection is tested before the handle is looked up, so even a bad handle uses up one
        // failure. With a count of 2, two calls fail and the third is handled normally.
        if (state.failuresLeft > 0) {
            --state.failuresLeft;
            return state.injectedFailure;
        }
    }
    PVOID target = ObpObjectOfHandle(handle);
    if (target == nullptr) return STATUS_INVALID_HANDLE;
    ObReferenceObject(target);
    *object = target;
    // The access asked for is reported as granted; the object type and processor mode are not
    // checked.
    if (info != nullptr) *info = OBJECT_HANDLE_INFORMATION{0, access};
    return STATUS_SUCCESS;
}

NTSTATUS ZwClose(HANDLE handle) {
    PVOID object = nullptr;
    {
        auto& state = objects();
        std::lock_guard lock(state.mutex);
        const auto found = state.handles.find(handle);
        if (found == state.handles.end()) return STATUS_INVALID_HANDLE;
        object = found->second;
        // Once the entry is gone, a second close of the same handle gets STATUS_INVALID_HANDLE
        // instead of releasing another reference.
        state.handles.erase(found);
    }
    ObfDereferenceObject(object);
    return STATUS_SUCCESS;
}

NTSTATUS ZwWaitForSingleObject(HANDLE handle, BOOLEAN alertable, PLARGE_INTEGER timeout) {
    PVOID object = ObpObjectOfHandle(handle);
    if (object == nullptr) return STATUS_INVALID_HANDLE;
    return KeWaitForSingleObject(object, Executive, KernelMode, alertable, timeout);
}

namespace ksim {
void FailReferencesByHandle(NTSTATUS status, ULONG count) {
    auto& state = objects();
    std::lock_guard lock(state.mutex);
    // A new call replaces what was left of the previous injection; a count of 0 ends it.
    state.injectedFailure = status;
    state.failuresLeft = count;
}

SIZE_T LiveObjects() {
    auto& state = objects();
    std::lock_guard lock(state.mutex);
    return state.live.size();
}

SIZE_T OpenHandles() {
    auto& state = objects();
    std::lock_guard lock(state.mutex);
    return state.handles.size();
}
}  // namespace ksim
