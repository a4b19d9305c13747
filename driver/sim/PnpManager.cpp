/*
 * Loads a driver by calling its entry routine on a new driver object, then plays the system's part
 * towards its devices with synchronous requests. The requests go through send, which builds an
 * IRP, lets an optional callback fill in the next stack location, passes it to the target and
 * blocks until the final status is known. For Plug and Play, power and system control, the target
 * is the top of the stack above the given pdo, looked up for each request, so AddDevice has to
 * come first if the loaded driver is to see them.
 */
#include "driver/sim/PnpManager.h"

#include <cstring>

#include "driver/kernel/Dispatcher.h"
#include "driver/kernel/Pool.h"
#include "driver/kernel/Power.h"
#include "driver/kernel/Status.h"
#include "driver/kernel/Violation.h"

namespace sim {
namespace {
constexpr ULONG idListTag = MakePoolTag('P', 'n', 'p', 'I');
}

std::vector<std::u16string> ReadMultiString(const WCHAR* list) {
    std::vector<std::u16string> result;
    // An empty string ends the list, so a lone terminator gives an empty vector. For "ab", "c" the
    // pointer moves 3 and then 2 characters and lands on the closing zero.
    while (*list != 0) {
        result.emplace_back(list);
        list += result.back().size() + 1;
    }
    return result;
}

PnpManager::PnpManager(DriverEntryRoutine entry)
    : driver_(ksim::CreateDriverObject(u"\\Driver\\brx2com")) {
    UNICODE_STRING registryPath;
    RtlInitUnicodeString(&registryPath,
                         u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\brx2com");
    // The result is stored, not acted on, so the object exists even when the entry routine fails;
    // callers learn of it through EntryStatus. The path structure lives in this stack frame and is
    // valid only during the call.
    entryStatus_ = entry(driver_, &registryPath);
}

PnpManager::~PnpManager() {
    if (driver_->DriverUnload != nullptr) driver_->DriverUnload(driver_);
    ksim::DeleteDriverObject(driver_);
}

NTSTATUS PnpManager::AddDevice(PDEVICE_OBJECT pdo) {
    const NTSTATUS status = driver_->DriverExtension->AddDevice(driver_, pdo);
    PDEVICE_OBJECT top = IoGetAttachedDevice(pdo);
    // The I/O manager clears this flag itself only for devices created during driver entry, so a
    // device attached in AddDevice has to have it cleared by the driver. Without an attached
    // device there is nothing to check.
    if (NT_SUCCESS(status) && top != pdo && (top->Flags & DO_DEVICE_INITIALIZING))
        KeReportViolation("AddDevice left DO_DEVICE_INITIALIZING set");
    return status;
}

IO_STATUS_BLOCK PnpManager::send(PDEVICE_OBJECT target, UCHAR major, UCHAR minor,
                                 void (*prepare)(PIRP, PVOID), PVOID context) {
    // The event and the status block live in this stack frame and are written when the request
    // completes, so send must not return earlier; the wait on STATUS_PENDING ensures that.
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK status{STATUS_PENDING, 0};
    PIRP irp = IoBuildSynchronousFsdRequest(major, target, nullptr, 0, nullptr, &done, &status);
    IoGetNextIrpStackLocation(irp)->MinorFunction = minor;
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;  // what every request starts with
    // Runs after the defaults are set, so the callback may overwrite them, and before the call,
    // while the target's stack location is still the next one.
    if (prepare != nullptr) prepare(irp, context);
    const NTSTATUS sent =
        major == IRP_MJ_POWER ? ksim::DeliverPowerIrp(target, irp) : IoCallDriver(target, irp);
    if (sent == STATUS_PENDING) KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    return status;
}

IO_STATUS_BLOCK PnpManager::SendMinor(PDEVICE_OBJECT pdo, UCHAR minor) {
    return send(IoGetAttachedDevice(pdo), IRP_MJ_PNP, minor, nullptr, nullptr);
}

IO_STATUS_BLOCK PnpManager::Start(PDEVICE_OBJECT pdo) {
    return SendMinor(pdo, IRP_MN_START_DEVICE);
}
IO_STATUS_BLOCK PnpManager::Stop(PDEVICE_OBJECT pdo) { return SendMinor(pdo, IRP_MN_STOP_DEVICE); }
IO_STATUS_BLOCK PnpManager::Remove(PDEVICE_OBJECT pdo) {
    return SendMinor(pdo, IRP_MN_REMOVE_DEVICE);
}

IO_STATUS_BLOCK PnpManager::SurpriseRemove(PDEVICE_OBJECT pdo) {
    return SendMinor(pdo, IRP_MN_SURPRISE_REMOVAL);
}

IO_STATUS_BLOCK PnpManager::QueryDeviceRelations(PDEVICE_OBJECT pdo) {
    return SendMinor(pdo, IRP_MN_QUERY_DEVICE_RELATIONS);
}

IO_STATUS_BLOCK PnpManager::QueryCapabilities(PDEVICE_OBJECT pdo, DEVICE_CAPABILITIES* caps) {
    return send(
        IoGetAttachedDevice(pdo), IRP_MJ_PNP, IRP_MN_QUERY_CAPABILITIES,
        [](PIRP irp, PVOID context) {
            IoGetNextIrpStackLocation(irp)->Parameters.DeviceCapabilities.Capabilities =
                static_cast<DEVICE_CAPABILITIES*>(context);
        },
        caps);
}

IO_STATUS_BLOCK PnpManager::SendSystemControl(PDEVICE_OBJECT pdo) {
    return send(IoGetAttachedDevice(pdo), IRP_MJ_SYSTEM_CONTROL, 0, nullptr, nullptr);
}

IO_STATUS_BLOCK PnpManager::SetPower(PDEVICE_OBJECT pdo, POWER_STATE_TYPE type, POWER_STATE state) {
    struct Request {
        POWER_STATE_TYPE type;
        POWER_STATE state;
    } request{type, state};
    // The callback captures nothing, which lets it convert to a plain function pointer; its data
    // travels through context. Pointing at a local is fine because send returns only after
    // completion.
    return send(
        IoGetAttachedDevice(pdo), IRP_MJ_POWER, IRP_MN_SET_POWER,
        [](PIRP irp, PVOID context) {
            auto* r = static_cast<Request*>(context);
            auto& power = IoGetNextIrpStackLocation(irp)->Parameters.Power;
            power.Type = r->type;
            power.State = r->state;
        },
        &request);
}

PnpManager::IdResult PnpManager::QueryIds(PDEVICE_OBJECT pdo, BUS_QUERY_ID_TYPE type,
                                          const std::vector<std::u16string>& incoming) {
    struct Request {
        BUS_QUERY_ID_TYPE type;
        WCHAR* list;
    } request{type, nullptr};
    if (!incoming.empty()) {
        // Counts one terminator per string plus the closing one: "ab" and "c" need 1 + 3 + 2 = 6
        // characters, or 12 bytes.
        SIZE_T chars = 1;
        for (const auto& id : incoming) chars += id.size() + 1;
        request.list =
            static_cast<WCHAR*>(ExAllocatePoolWithTag(PagedPool, chars * sizeof(WCHAR), idListTag));
        WCHAR* cursor = request.list;
        for (const auto& id : incoming) {
            std::memcpy(cursor, id.c_str(), (id.size() + 1) * sizeof(WCHAR));
            cursor += id.size() + 1;
        }
        *cursor = 0;
    }
    IdResult result;
    result.status = send(
        IoGetAttachedDevice(pdo), IRP_MJ_PNP, IRP_MN_QUERY_ID,
        [](PIRP irp, PVOID context) {
            auto* r = static_cast<Request*>(context);
            IoGetNextIrpStackLocation(irp)->Parameters.QueryId.IdType = r->type;
            irp->IoStatus.Information = ULONG_PTR(r->list);
        },
        &request);
    // With no list in the answer, ids stays unset, which differs from a list that is present but
    // empty. Otherwise the list belongs to this method, which looks up its allocation size while
    // the block still exists and then frees it.
    if (auto* list = reinterpret_cast<WCHAR*>(result.status.Information)) {
        result.ids = ReadMultiString(list);
        for (const auto& allocation : ksim::OutstandingPool())
            if (allocation.block == list) result.listBytes = allocation.size;
        ExFreePool(list);
    }
    return result;
}

IO_STATUS_BLOCK PnpManager::SendCreateOrClose(PDEVICE_OBJECT device, UCHAR major) {
    return send(device, major, 0, nullptr, nullptr);
}
}  // namespace sim
