/*
 * Gives power requests their turn for each device and power type. PoCallDriver either claims the
 * slot and presents the request at once or queues it. PoStartNextPowerIrp, or KiPowerIrpFinished
 * for a request that completes unreleased, passes the slot on through releaseLocked, which starts
 * a thread to deliver the next request. The slots, logs and delivery threads sit in one book under
 * one mutex, which is dropped before a driver is called. Call WaitForPowerDeliveries before
 * reading results or resetting.
 */
#include "driver/kernel/Power.h"

#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "driver/kernel/DeviceObject.h"
#include "driver/kernel/Irql.h"
#include "driver/kernel/SimulationControl.h"
#include "driver/kernel/Status.h"
#include "driver/kernel/Violation.h"

namespace {
// A device's turn for one power type: the request it holds and those waiting behind it.
struct SlotKey {
    PDEVICE_OBJECT device;
    POWER_STATE_TYPE type;
    // The slot map orders by this comparison: system and device power requests for one device have
    // separate turns, while set and query requests of the same type share one.
    auto operator<=>(const SlotKey&) const = default;
};
struct Slot {
    PIRP holder = nullptr;
    std::deque<PIRP> waiting;
};

struct PowerBook {
    std::mutex mutex;
    std::vector<ksim::PowerStateReport> reports;
    std::vector<ksim::PowerCall> calls;
    ULONG queueReleases = 0;
    std::map<SlotKey, Slot> slots;
    // Joined in WaitForPowerDeliveries alone; clearing the vector while a thread in it is still
    // joinable would terminate the process.
    std::vector<std::thread> deliveries;
};

// Never destroyed: delivery threads that nobody waited for must not end the process at exit.
PowerBook& book() {
    static auto* state = new PowerBook;
    return *state;
}

// Requests with any other minor function bypass the slots and the call log.
bool isSerialised(const IO_STACK_LOCATION& location) {
    return location.MajorFunction == IRP_MJ_POWER && (location.MinorFunction == IRP_MN_SET_POWER ||
                                                      location.MinorFunction == IRP_MN_QUERY_POWER);
}

// Hands a request to the device whose turn it now holds.
NTSTATUS present(PDEVICE_OBJECT device, PIRP irp) {
    const IO_STACK_LOCATION& next = *IoGetNextIrpStackLocation(irp);
    {
        // The call is logged before IoCallDriver because the request may be completed and freed by
        // the time that returns. The lock ends with this block: the driver may call
        // PoStartNextPowerIrp on this very thread, which takes the same mutex.
        auto& state = book();
        std::lock_guard lock(state.mutex);
        state.calls.push_back(
            {device, next.MinorFunction, next.Parameters.Power.Type, next.Parameters.Power.State});
    }
    return IoCallDriver(device, irp);
}

// The device's turn passes to the next waiting request, handed over by a thread of the power
// manager (the releasing driver may be at DISPATCH_LEVEL and in the middle of its own work).
void releaseLocked(PowerBook& state, std::map<SlotKey, Slot>::iterator slot) {
    if (slot->second.waiting.empty()) {
        state.slots.erase(slot);
        return;
    }
    PIRP next = slot->second.waiting.front();
    slot->second.waiting.pop_front();
    // The new holder is entered before its thread runs, so a request arriving in between queues up
    // instead of overtaking. With A holding and B, C waiting, releasing A makes B the holder and
    // leaves C; after C's release the slot is erased.
    slot->second.holder = next;
    // The thread gets copies, since the slot may be gone when it runs. It calls present, not
    // PoCallDriver, which would find the slot taken and queue the request behind itself.
    state.deliveries.emplace_back([device = slot->first.device, next] { present(device, next); });
}

// Kept in the power manager's own (top) stack location of a request it made.
struct PowerRequest {
    PDEVICE_OBJECT device;
    PREQUEST_POWER_COMPLETE completion;
    PVOID context;
    UCHAR minorFunction;
    POWER_STATE state;
};

NTSTATUS completeRequestedPowerIrp(PDEVICE_OBJECT, PIRP irp, PVOID context) {
    auto request = *static_cast<PowerRequest*>(context);
    // Must come before IoFreeIrp, or a slot could keep a pointer to the freed request.
    KiPowerIrpFinished(irp);
    // Points into the request, so the completion routine may use it just until it returns.
    PIO_STATUS_BLOCK status = &irp->IoStatus;
    if (request.completion != nullptr) {
        KiRoleCall call(REQUEST_POWER_COMPLETE_IRQL, "power completion routine");
        request.completion(request.device, request.minorFunction, request.state, request.context,
                           status);
    }
    IoFreeIrp(irp);
    // Stops the I/O manager from touching the request, which has just been freed.
    return STATUS_MORE_PROCESSING_REQUIRED;
}
}  // namespace

// The current stack location names the device and type to release, so a driver has to call this
// while its own location is still current.
VOID PoStartNextPowerIrp(PIRP irp) {
    KiAssertIrqlAtMost(DISPATCH_LEVEL, "PoStartNextPowerIrp");
    const IO_STACK_LOCATION& location = *IoGetCurrentIrpStackLocation(irp);
    auto& state = book();
    std::lock_guard lock(state.mutex);
    // Counts each call, including those for requests without a turn and those rejected below.
    ++state.queueReleases;
    if (!isSerialised(location)) return;
    const auto slot = state.slots.find({location.DeviceObject, location.Parameters.Power.Type});
    // Keeps a second release from taking away another request's turn: if A was released and B now
    // holds the slot, releasing A again is reported and B stays.
    if (slot == state.slots.end() || slot->second.holder != irp) {
        KeReportViolation(
            "PoStartNextPowerIrp for a power request device %p does not hold (released twice?)",
            (void*)location.DeviceObject);
        return;
    }
    releaseLocked(state, slot);
}

NTSTATUS PoCallDriver(PDEVICE_OBJECT device, PIRP irp) {
    KiAssertIrqlAtMost(DISPATCH_LEVEL, "PoCallDriver");
    // The target device's location is still the next one here; IoCallDriver makes it current.
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    if (!isSerialised(*next)) return IoCallDriver(device, irp);
    {
        auto& state = book();
        std::lock_guard lock(state.mutex);
        // Creates the slot if there is none; a null holder therefore means the turn is free.
        Slot& slot = state.slots[{device, next->Parameters.Power.Type}];
        if (slot.holder != nullptr) {
            next->Control |= SL_PENDING_RETURNED;  // the device's location when it gets it
            slot.waiting.push_back(irp);
            return STATUS_PENDING;
        }
        slot.holder = irp;
    }
    return present(device, irp);
}

// Scans all slots because one request can hold a turn at several devices of a stack: if two of
// three devices forgot to release it, two violations are reported and both queues move on.
void KiPowerIrpFinished(PIRP irp) {
    auto& state = book();
    std::lock_guard lock(state.mutex);
    for (auto slot = state.slots.begin(); slot != state.slots.end();) {
        // Taken first, as releaseLocked may erase the slot and invalidate its iterator.
        auto next = std::next(slot);
        if (slot->second.holder == irp) {
            KeReportViolation("a power request completed without PoStartNextPowerIrp by device %p",
                              (void*)slot->first.device);
            releaseLocked(state, slot);
        }
        slot = next;
    }
}

POWER_STATE PoSetPowerState(PDEVICE_OBJECT device, POWER_STATE_TYPE type, POWER_STATE newState) {
    KiAssertIrqlAtMost(DISPATCH_LEVEL, "PoSetPowerState");
    auto& state = book();
    std::lock_guard lock(state.mutex);
    state.reports.push_back({device, type, newState});
    return newState;
}

NTSTATUS PoRequestPowerIrp(PDEVICE_OBJECT device, UCHAR minorFunction, POWER_STATE powerState,
                           PREQUEST_POWER_COMPLETE completion, PVOID context, PIRP* result) {
    KiAssertIrqlAtMost(DISPATCH_LEVEL, "PoRequestPowerIrp");
    PDEVICE_OBJECT top = IoGetAttachedDevice(device);
    // One location more than the stack needs, for the PowerRequest: a stack of three devices gets
    // four.
    PIRP irp = IoAllocateIrp(CCHAR(top->StackSize + 1), FALSE);
    if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    IoSetNextIrpStackLocation(irp);  // the power manager's own location
    auto& own = IoGetCurrentIrpStackLocation(irp)->Parameters;
    static_assert(sizeof(PowerRequest) <= sizeof own);
    auto* request = reinterpret_cast<PowerRequest*>(&own);
    *request = PowerRequest{device, completion, context, minorFunction, powerState};
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_POWER;
    next->MinorFunction = minorFunction;
    next->Parameters.Power.Type = DevicePowerState;
    next->Parameters.Power.State = powerState;
    // Asked for on success, error and cancel alike, so the request is freed however it ends.
    IoSetCompletionRoutine(irp, completeRequestedPowerIrp, request, TRUE, TRUE, TRUE);
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    // Stored before delivery, since the request may have completed and been freed when
    // DeliverPowerIrp returns.
    if (result != nullptr) *result = irp;
    ksim::DeliverPowerIrp(top, irp);
    return STATUS_PENDING;
}

namespace ksim {
NTSTATUS DeliverPowerIrp(PDEVICE_OBJECT device, PIRP irp) {
    if (CurrentSystemMode() == SystemMode::Kind) return PoCallDriver(device, irp);
    auto& state = book();
    std::lock_guard lock(state.mutex);
    state.deliveries.emplace_back([device, irp] { PoCallDriver(device, irp); });
    return STATUS_PENDING;
}

void WaitForPowerDeliveries() {
    auto& state = book();
    for (;;) {
        std::vector<std::thread> deliveries;
        {
            std::lock_guard lock(state.mutex);
            // Threads are joined outside the lock because they need it themselves. The loop runs
            // again because a delivered request may have released a slot and started another
            // thread. Must not be called from a delivery thread, which would join itself.
            deliveries.swap(state.deliveries);
        }
        if (deliveries.empty()) return;
        for (auto& delivery : deliveries) delivery.join();
    }
}

std::vector<PowerStateReport> TakePowerStateReports() {
    auto& state = book();
    std::lock_guard lock(state.mutex);
    return std::exchange(state.reports, {});
}

std::vector<PowerCall> TakePowerCalls() {
    auto& state = book();
    std::lock_guard lock(state.mutex);
    return std::exchange(state.calls, {});
}

ULONG PowerQueueReleases() {
    auto& state = book();
    std::lock_guard lock(state.mutex);
    return state.queueReleases;
}

std::vector<std::string> UnreleasedPowerRequests() {
    auto& state = book();
    std::lock_guard lock(state.mutex);
    std::vector<std::string> problems;
    for (const auto& [key, slot] : state.slots) {
        char text[128];
        if (slot.holder != nullptr) {
            std::snprintf(text, sizeof text, "device %p never released a power request it holds",
                          (void*)key.device);
            problems.emplace_back(text);
        }
        if (!slot.waiting.empty()) {
            std::snprintf(text, sizeof text, "%zu power requests still wait for device %p",
                          slot.waiting.size(), (void*)key.device);
            problems.emplace_back(text);
        }
    }
    return problems;
}

// Leaves the delivery threads alone, so WaitForPowerDeliveries has to run first; a late thread
// would write into the cleared logs.
void ResetPowerManager() {
    auto& state = book();
    std::lock_guard lock(state.mutex);
    state.reports.clear();
    state.calls.clear();
    state.slots.clear();
    state.queueReleases = 0;
}
}  // namespace ksim
