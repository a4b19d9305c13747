#include "driver/kernel/Power.h"

#include <mutex>
#include <thread>
#include <utility>

#include "driver/kernel/DeviceObject.h"
#include "driver/kernel/SimulationControl.h"
#include "driver/kernel/Status.h"

namespace {
struct PowerBook {
    std::mutex mutex;
    std::vector<ksim::PowerStateReport> reports;
    ULONG queueReleases = 0;
    std::vector<std::thread> deliveries;
};

PowerBook& book() {
    static PowerBook state;
    return state;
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
    PIO_STATUS_BLOCK status = &irp->IoStatus;
    if (request.completion != nullptr)
        request.completion(request.device, request.minorFunction, request.state, request.context,
                           status);
    IoFreeIrp(irp);
    return STATUS_MORE_PROCESSING_REQUIRED;
}
}  // namespace

VOID PoStartNextPowerIrp(PIRP) {
    auto& state = book();
    std::lock_guard lock(state.mutex);
    ++state.queueReleases;
}

NTSTATUS PoCallDriver(PDEVICE_OBJECT device, PIRP irp) { return IoCallDriver(device, irp); }

POWER_STATE PoSetPowerState(PDEVICE_OBJECT device, POWER_STATE_TYPE type, POWER_STATE newState) {
    auto& state = book();
    std::lock_guard lock(state.mutex);
    state.reports.push_back({device, type, newState});
    return newState;
}

NTSTATUS PoRequestPowerIrp(PDEVICE_OBJECT device, UCHAR minorFunction, POWER_STATE powerState,
                           PREQUEST_POWER_COMPLETE completion, PVOID context, PIRP* result) {
    PDEVICE_OBJECT top = IoGetAttachedDevice(device);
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
    IoSetCompletionRoutine(irp, completeRequestedPowerIrp, request, TRUE, TRUE, TRUE);
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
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

ULONG PowerQueueReleases() {
    auto& state = book();
    std::lock_guard lock(state.mutex);
    return state.queueReleases;
}

void ResetPowerManager() {
    auto& state = book();
    std::lock_guard lock(state.mutex);
    state.reports.clear();
    state.queueReleases = 0;
}
}  // namespace ksim
