#include "driver/sim/UsbBus.h"

#include <algorithm>
#include <cstring>

#include "driver/kernel/Clock.h"
#include "driver/kernel/Interlocked.h"
#include "driver/kernel/Irql.h"
#include "driver/kernel/Power.h"

namespace sim {
namespace {
constexpr UCHAR statusPacketLength = 10;

bool isInTransfer(PURB urb) {
    return urb->UrbHeader.Function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER &&
           (urb->UrbBulkOrInterruptTransfer.TransferFlags & USBD_TRANSFER_DIRECTION_IN);
}

SetupPacket setupOf(PURB urb) {
    switch (urb->UrbHeader.Function) {
        case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE: {
            const auto& r = urb->UrbControlDescriptorRequest;
            return {0x80, 6, USHORT(r.DescriptorType << 8 | r.Index), r.LanguageId,
                    USHORT(r.TransferBufferLength)};
        }
        case URB_FUNCTION_SET_FEATURE_TO_DEVICE:
        case URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE: {
            const auto& r = urb->UrbControlFeatureRequest;
            const UCHAR request = r.Hdr.Function == URB_FUNCTION_SET_FEATURE_TO_DEVICE ? 3 : 1;
            return {0x00, request, r.FeatureSelector, r.Index, 0};
        }
        default: {
            const auto& r = urb->UrbControlVendorClassRequest;
            const bool in = r.TransferFlags & USBD_TRANSFER_DIRECTION_IN;
            const UCHAR type = r.Hdr.Function == URB_FUNCTION_VENDOR_DEVICE ? 0x40 : 0x21;
            return {UCHAR(type | (in ? 0x80 : 0)), r.Request, r.Value, r.Index,
                    USHORT(r.TransferBufferLength)};
        }
    }
}

bool isControl(USHORT function) {
    return function == URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE ||
           function == URB_FUNCTION_SET_FEATURE_TO_DEVICE ||
           function == URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE ||
           function == URB_FUNCTION_VENDOR_DEVICE || function == URB_FUNCTION_CLASS_INTERFACE;
}

PURB urbOf(PIRP irp) {
    PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
    if (location->MajorFunction != IRP_MJ_INTERNAL_DEVICE_CONTROL) return nullptr;
    return static_cast<PURB>(location->Parameters.Others.Argument1);
}

void setUsbdStatus(PIRP irp, USBD_STATUS status) {
    if (PURB urb = urbOf(irp)) urb->UrbHeader.Status = status;
}
}  // namespace

UsbBus::UsbBus() : driver_(ksim::CreateDriverObject(u"\\Driver\\SimUsbBus")) {
    driver_->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = dispatchInternal;
    driver_->MajorFunction[IRP_MJ_PNP] = dispatchPnp;
    driver_->MajorFunction[IRP_MJ_POWER] = dispatchPower;
    driver_->MajorFunction[IRP_MJ_SYSTEM_CONTROL] = dispatchUnchanged;
    busThread_ = std::thread([this] { busThreadMain(); });
}

UsbBus::~UsbBus() {
    while (!devices_.empty()) Unplug(devices_.back()->pdo);
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    busThread_.join();
    ksim::DeleteDriverObject(driver_);
}

UsbBus::Device& UsbBus::deviceOf(PDEVICE_OBJECT pdo) {
    return **static_cast<Device**>(pdo->DeviceExtension);
}

PDEVICE_OBJECT UsbBus::Plug(const ChipProfile& profile) {
    PDEVICE_OBJECT pdo = nullptr;
    IoCreateDevice(driver_, sizeof(Device*), nullptr, FILE_DEVICE_BUS_EXTENDER, 0, FALSE, &pdo);
    auto device = std::make_unique<Device>(this, pdo, profile);
    *static_cast<Device**>(pdo->DeviceExtension) = device.get();
    pdo->Flags &= ~DO_DEVICE_INITIALIZING;
    std::lock_guard lock(mutex_);
    devices_.push_back(std::move(device));
    return pdo;
}

void UsbBus::Unplug(PDEVICE_OBJECT pdo) {
    std::list<Pending> leftover;
    {
        std::lock_guard lock(mutex_);
        auto& device = deviceOf(pdo);
        for (auto it = device.pending.begin(); it != device.pending.end();) {
            auto next = std::next(it);
            if (IoSetCancelRoutine(it->irp, nullptr) != nullptr)
                leftover.splice(leftover.end(), device.pending, it);
            it = next;
        }
    }
    for (auto& request : leftover) {
        request.irp->IoStatus = {STATUS_DEVICE_NOT_CONNECTED, 0};
        completeAtDispatch(request.irp);
    }
    WaitUntilIdle();
    std::lock_guard lock(mutex_);
    std::erase_if(devices_, [&](const auto& device) { return device->pdo == pdo; });
    IoDeleteDevice(pdo);
}

void UsbBus::SetCompletionContext(CompletionContext context) {
    std::lock_guard lock(mutex_);
    context_ = context;
}

void UsbBus::SetStartStatus(PDEVICE_OBJECT pdo, NTSTATUS status, bool pend) {
    std::lock_guard lock(mutex_);
    deviceOf(pdo).startStatus = status;
    deviceOf(pdo).startPends = pend;
}

void UsbBus::AddFault(PDEVICE_OBJECT pdo, Fault fault) {
    std::lock_guard lock(mutex_);
    deviceOf(pdo).faults.push_back(std::move(fault));
}

void UsbBus::FeedSerialInput(PDEVICE_OBJECT pdo, std::vector<UCHAR> bytes) {
    {
        std::lock_guard lock(mutex_);
        deviceOf(pdo).serialInput.push_back({std::move(bytes), STATUS_SUCCESS});
    }
    changed_.notify_all();
}

void UsbBus::SendStatusPacket(PDEVICE_OBJECT pdo, USHORT statusWord) {
    std::vector<UCHAR> packet(statusPacketLength, 0);
    packet[8] = UCHAR(statusWord);
    packet[9] = UCHAR(statusWord >> 8);
    {
        std::lock_guard lock(mutex_);
        deviceOf(pdo).statusInput.push_back({std::move(packet), STATUS_SUCCESS});
    }
    changed_.notify_all();
}

void UsbBus::FailNextTransfer(PDEVICE_OBJECT pdo, UCHAR endpoint, NTSTATUS status) {
    {
        std::lock_guard lock(mutex_);
        if (auto* input = inputFor(deviceOf(pdo), endpoint)) input->push_back({{}, status});
    }
    changed_.notify_all();
}

std::vector<LoggedRequest> UsbBus::Log(PDEVICE_OBJECT pdo) {
    std::lock_guard lock(mutex_);
    return deviceOf(pdo).log;
}

void UsbBus::ClearLog(PDEVICE_OBJECT pdo) {
    std::lock_guard lock(mutex_);
    deviceOf(pdo).log.clear();
}

std::vector<UCHAR> UsbBus::SerialOutput(PDEVICE_OBJECT pdo) {
    std::lock_guard lock(mutex_);
    return deviceOf(pdo).serialOutput;
}

SIZE_T UsbBus::PendingRequests(PDEVICE_OBJECT pdo, UCHAR endpoint) {
    std::lock_guard lock(mutex_);
    const auto& pending = deviceOf(pdo).pending;
    return SIZE_T(std::count_if(pending.begin(), pending.end(),
                                [&](const Pending& p) { return p.endpoint == endpoint; }));
}

bool UsbBus::WaitUntilIdle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return completing_ == 0 && !hasWorkLocked(); });
}

bool UsbBus::WaitForPending(PDEVICE_OBJECT pdo, UCHAR endpoint, SIZE_T count,
                            std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
        const auto& pending = deviceOf(pdo).pending;
        return SIZE_T(std::count_if(pending.begin(), pending.end(), [&](const Pending& p) {
                   return p.endpoint == endpoint;
               })) == count;
    });
}

std::list<UsbBus::Delivery>* UsbBus::inputFor(Device& device, UCHAR endpoint) {
    if (endpoint == statusEndpoint) return &device.statusInput;
    if (endpoint == readEndpoint) return &device.serialInput;
    return nullptr;
}

const UsbBus::PipeRecord* UsbBus::pipeOf(Device& device, USBD_PIPE_HANDLE handle) {
    if (!device.configured) return nullptr;
    for (const auto& pipe : device.pipes)
        if (handle == &pipe) return &pipe;
    return nullptr;
}

void UsbBus::completeAtDispatch(PIRP irp) {
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    KeLowerIrql(old);
}

NTSTATUS UsbBus::dispatchInternal(PDEVICE_OBJECT pdo, PIRP irp) {
    Device& device = deviceOf(pdo);
    const ULONG code = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode;
    if (code == IOCTL_INTERNAL_USB_RESET_PORT) {
        {
            std::lock_guard lock(device.bus->mutex_);
            LoggedRequest logged;
            logged.kind = LoggedRequest::Kind::ResetPort;
            device.log.push_back(logged);
        }
        irp->IoStatus = {STATUS_SUCCESS, 0};
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_SUCCESS;
    }
    if (code != IOCTL_INTERNAL_USB_SUBMIT_URB) {
        irp->IoStatus = {STATUS_INVALID_DEVICE_REQUEST, 0};
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    return device.bus->submitUrb(device, irp, urbOf(irp));
}

NTSTATUS UsbBus::submitUrb(Device& device, PIRP irp, PURB urb) {
    std::unique_lock lock(mutex_);
    LoggedRequest logged = describe(device, urb);
    const std::optional<Fault> fault = takeFault(device, logged);
    if (fault && fault->kind == FaultKind::NeverComplete) {
        lock.unlock();
        return pend(device, irp, {irp, 0, true, std::nullopt, logged});
    }
    if (fault && fault->kind == FaultKind::Delay) {
        const ULONGLONG due = KeQueryInterruptTime() + ULONGLONG(fault->delay.count()) * 10000;
        lock.unlock();
        return pend(device, irp, {irp, 0, false, due, logged});
    }
    if (fault) {
        logged.status = fault->status;
        device.log.push_back(logged);
        lock.unlock();
        urb->UrbHeader.Status = fault->usbdStatus;
        irp->IoStatus = {fault->status, 0};
        completeAtDispatch(irp);
        return fault->status;
    }
    if (isInTransfer(urb) && pipeOf(device, urb->UrbBulkOrInterruptTransfer.PipeHandle)) {
        const UCHAR endpoint = pipeOf(device, urb->UrbBulkOrInterruptTransfer.PipeHandle)->endpoint;
        lock.unlock();
        return pend(device, irp, {irp, endpoint, false, std::nullopt, logged});
    }
    if (context_ == CompletionContext::BusThread) {
        const ULONGLONG due = KeQueryInterruptTime();
        lock.unlock();
        return pend(device, irp, {irp, 0, false, due, logged});
    }
    const NTSTATUS status = execute(device, urb, logged);
    lock.unlock();
    completeAbortedTransfers();
    irp->IoStatus = {status, 0};
    completeAtDispatch(irp);
    return status;
}

NTSTATUS UsbBus::pend(Device& device, PIRP irp, Pending pending) {
    IoMarkIrpPending(irp);
    {
        std::lock_guard lock(mutex_);
        device.pending.push_back(std::move(pending));
        IoSetCancelRoutine(irp, cancelPending);
        const bool cancelled = std::atomic_ref<BOOLEAN>(irp->Cancel).load();
        if (!cancelled || IoSetCancelRoutine(irp, nullptr) == nullptr) {
            changed_.notify_all();
            return STATUS_PENDING;
        }
        device.pending.pop_back();  // cancelled before the routine was set
    }
    setUsbdStatus(irp, USBD_STATUS_CANCELED);
    irp->IoStatus = {STATUS_CANCELLED, 0};
    completeAtDispatch(irp);
    return STATUS_PENDING;
}

VOID UsbBus::cancelPending(PDEVICE_OBJECT pdo, PIRP irp) {
    IoReleaseCancelSpinLock(irp->CancelIrql);
    Device& device = deviceOf(pdo);
    UsbBus& bus = *device.bus;
    {
        std::lock_guard lock(bus.mutex_);
        auto found = std::find_if(device.pending.begin(), device.pending.end(),
                                  [&](const Pending& p) { return p.irp == irp; });
        if (found != device.pending.end()) {
            found->logged.status = STATUS_CANCELLED;
            device.log.push_back(found->logged);
            device.pending.erase(found);
        }
        ++bus.completing_;
    }
    setUsbdStatus(irp, USBD_STATUS_CANCELED);
    irp->IoStatus = {STATUS_CANCELLED, 0};
    bus.completeAtDispatch(irp);
    {
        std::lock_guard lock(bus.mutex_);
        --bus.completing_;
    }
    bus.changed_.notify_all();
}

LoggedRequest UsbBus::describe(Device& device, PURB urb) {
    LoggedRequest logged;
    logged.time = KeQueryInterruptTime();
    const USHORT function = urb->UrbHeader.Function;
    if (isControl(function)) {
        logged.kind = LoggedRequest::Kind::Control;
        logged.setup = setupOf(urb);
        const auto& r = urb->UrbControlVendorClassRequest;
        // Only vendor and class requests carry an OUT data stage.
        const bool out =
            (function == URB_FUNCTION_VENDOR_DEVICE || function == URB_FUNCTION_CLASS_INTERFACE) &&
            !(r.TransferFlags & USBD_TRANSFER_DIRECTION_IN);
        if (out && r.TransferBuffer != nullptr) {
            const auto* bytes = static_cast<const UCHAR*>(r.TransferBuffer);
            logged.data.assign(bytes, bytes + r.TransferBufferLength);
        }
    } else if (function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER) {
        const auto& t = urb->UrbBulkOrInterruptTransfer;
        logged.kind = LoggedRequest::Kind::Transfer;
        const PipeRecord* pipe = pipeOf(device, t.PipeHandle);
        logged.endpoint = pipe != nullptr ? pipe->endpoint : 0;
        if (!(t.TransferFlags & USBD_TRANSFER_DIRECTION_IN) && t.TransferBuffer != nullptr) {
            const auto* bytes = static_cast<const UCHAR*>(t.TransferBuffer);
            logged.data.assign(bytes, bytes + t.TransferBufferLength);
        }
    } else if (function == URB_FUNCTION_RESET_PIPE) {
        logged.kind = LoggedRequest::Kind::ResetPipe;
        const PipeRecord* pipe = pipeOf(device, urb->UrbPipeRequest.PipeHandle);
        logged.endpoint = pipe != nullptr ? pipe->endpoint : 0;
    } else if (function == URB_FUNCTION_SELECT_CONFIGURATION) {
        logged.kind = LoggedRequest::Kind::SelectConfiguration;
        logged.configures = urb->UrbSelectConfiguration.ConfigurationDescriptor != nullptr;
    }
    return logged;
}

std::optional<Fault> UsbBus::takeFault(Device& device, const LoggedRequest& request) {
    for (auto& fault : device.faults) {
        if (fault.times == 0 || !fault.matches(request)) continue;
        if (fault.times > 0) --fault.times;
        return fault;
    }
    return std::nullopt;
}

NTSTATUS UsbBus::execute(Device& device, PURB urb, LoggedRequest& logged) {
    NTSTATUS status = STATUS_SUCCESS;
    const USHORT function = urb->UrbHeader.Function;
    if (isControl(function)) {
        auto& r = urb->UrbControlVendorClassRequest;  // the transfer fields share one layout
        const auto result = device.chip.Control(logged.setup, logged.data);
        if (result.stalled) {
            status = STATUS_UNSUCCESSFUL;
            urb->UrbHeader.Status = USBD_STATUS_STALL_PID;
        } else if (logged.setup.bmRequestType & 0x80) {
            const ULONG count = std::min<ULONG>(r.TransferBufferLength, ULONG(result.in.size()));
            if (count > 0) std::memcpy(r.TransferBuffer, result.in.data(), count);
            r.TransferBufferLength = count;
            logged.data = result.in;
            logged.data.resize(count);
        }
    } else if (function == URB_FUNCTION_SELECT_CONFIGURATION) {
        status = selectConfiguration(device, urb);
    } else if (function == URB_FUNCTION_RESET_PIPE) {
        status = pipeOf(device, urb->UrbPipeRequest.PipeHandle) ? STATUS_SUCCESS
                                                                : STATUS_INVALID_PARAMETER;
    } else if (function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER) {
        status = transfer(device, urb, logged, nullptr);
    } else {
        status = STATUS_INVALID_PARAMETER;
    }
    if (NT_SUCCESS(status))
        urb->UrbHeader.Status = USBD_STATUS_SUCCESS;
    else if (urb->UrbHeader.Status == USBD_STATUS_SUCCESS)
        urb->UrbHeader.Status = USBD_STATUS_INVALID_PARAMETER;
    logged.status = status;
    device.log.push_back(logged);
    return status;
}

NTSTATUS UsbBus::transfer(Device& device, PURB urb, LoggedRequest& logged, Delivery* delivery) {
    auto& t = urb->UrbBulkOrInterruptTransfer;
    const PipeRecord* pipe = pipeOf(device, t.PipeHandle);
    if (pipe == nullptr) return STATUS_INVALID_PARAMETER;
    if (delivery == nullptr) {  // OUT: the bytes go out on the serial line
        device.serialOutput.insert(device.serialOutput.end(), logged.data.begin(),
                                   logged.data.end());
        return STATUS_SUCCESS;
    }
    if (!NT_SUCCESS(delivery->status)) {
        t.TransferBufferLength = 0;
        return delivery->status;
    }
    const ULONG count = std::min<ULONG>(t.TransferBufferLength, ULONG(delivery->data.size()));
    if (count > 0) std::memcpy(t.TransferBuffer, delivery->data.data(), count);
    t.TransferBufferLength = count;
    logged.data.assign(delivery->data.begin(), delivery->data.begin() + count);
    delivery->data.erase(delivery->data.begin(), delivery->data.begin() + count);
    return STATUS_SUCCESS;
}

// A change of configuration closes the pipes: the transfers waiting on them end as cancelled
// (completed by completeAbortedTransfers once the bus lock is released).
void UsbBus::abortPendingTransfers(Device& device) {
    for (auto it = device.pending.begin(); it != device.pending.end();) {
        auto next = std::next(it);
        if (it->endpoint != 0 && IoSetCancelRoutine(it->irp, nullptr) != nullptr) {
            it->logged.status = STATUS_CANCELLED;
            device.log.push_back(it->logged);
            aborted_.push_back(it->irp);
            device.pending.erase(it);
        }
        it = next;
    }
}

void UsbBus::completeAbortedTransfers() {
    std::vector<PIRP> aborted;
    {
        std::lock_guard lock(mutex_);
        aborted.swap(aborted_);
    }
    for (PIRP irp : aborted) {
        setUsbdStatus(irp, USBD_STATUS_CANCELED);
        irp->IoStatus = {STATUS_CANCELLED, 0};
        completeAtDispatch(irp);
    }
}

NTSTATUS UsbBus::selectConfiguration(Device& device, PURB urb) {
    auto& select = urb->UrbSelectConfiguration;
    abortPendingTransfers(device);
    if (select.ConfigurationDescriptor == nullptr) {
        device.configured = false;
        return STATUS_SUCCESS;
    }
    std::vector<UCHAR> config = device.chip.ConfigurationDescriptor();
    auto* descriptor = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(config.data());
    auto* cursor = reinterpret_cast<UCHAR*>(&select.Interface);
    auto* end = reinterpret_cast<UCHAR*>(urb) + select.Hdr.Length;
    while (cursor + offsetof(USBD_INTERFACE_INFORMATION, Pipes) <= end) {
        auto* info = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(cursor);
        if (info->Length == 0) break;
        auto* found = USBD_ParseConfigurationDescriptorEx(
            descriptor, descriptor, info->InterfaceNumber, info->AlternateSetting, -1, -1, -1);
        if (found == nullptr) return STATUS_INVALID_PARAMETER;
        info->Class = found->bInterfaceClass;
        info->SubClass = found->bInterfaceSubClass;
        info->Protocol = found->bInterfaceProtocol;
        info->InterfaceHandle = &device.pipes[info->InterfaceNumber];
        info->NumberOfPipes = found->bNumEndpoints;
        auto* endpoint = reinterpret_cast<USB_ENDPOINT_DESCRIPTOR*>(found + 1);
        for (ULONG i = 0; i < info->NumberOfPipes; ++i, ++endpoint) {
            auto& pipe = info->Pipes[i];
            pipe.EndpointAddress = endpoint->bEndpointAddress;
            pipe.MaximumPacketSize = endpoint->wMaxPacketSize;
            pipe.Interval = endpoint->bInterval;
            pipe.PipeType = USBD_PIPE_TYPE(endpoint->bmAttributes & 3);
            for (auto& record : device.pipes)
                if (record.endpoint == endpoint->bEndpointAddress) pipe.PipeHandle = &record;
        }
        cursor += info->Length;
    }
    select.ConfigurationHandle = &device;
    device.configured = true;
    return STATUS_SUCCESS;
}

bool UsbBus::findWork(Device*& device, std::list<Pending>::iterator& job) {
    const ULONGLONG now = KeQueryInterruptTime();
    for (auto& candidate : devices_) {
        for (auto it = candidate->pending.begin(); it != candidate->pending.end(); ++it) {
            if (it->neverCompletes) continue;
            const bool due = it->dueTicks && now >= *it->dueTicks;
            auto* input = inputFor(*candidate, it->endpoint);
            const bool fed = !it->dueTicks && input != nullptr && !input->empty();
            if (!due && !fed) continue;
            device = candidate.get();
            job = it;
            return true;
        }
    }
    return false;
}

bool UsbBus::hasWorkLocked() {
    Device* device = nullptr;
    std::list<Pending>::iterator job;
    return findWork(device, job);
}

void UsbBus::busThreadMain() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        Device* device = nullptr;
        std::list<Pending>::iterator job;
        if (!findWork(device, job)) {
            changed_.notify_all();
            changed_.wait_for(lock, timeToNextDue());
            continue;
        }
        PIRP irp = job->irp;
        if (IoSetCancelRoutine(irp, nullptr) == nullptr) {  // being cancelled: not ours
            changed_.wait_for(lock, std::chrono::microseconds(100));
            continue;
        }
        Pending pending = std::move(*job);
        device->pending.erase(job);
        ++completing_;
        PURB urb = urbOf(irp);
        NTSTATUS status;
        if (pending.endpoint != 0) {
            auto* input = inputFor(*device, pending.endpoint);
            status = transfer(*device, urb, pending.logged, &input->front());
            if (input->front().data.empty()) input->pop_front();
            urb->UrbHeader.Status =
                NT_SUCCESS(status) ? USBD_STATUS_SUCCESS : USBD_STATUS_DEV_NOT_RESPONDING;
            pending.logged.status = status;
            device->log.push_back(pending.logged);
        } else if (urb != nullptr) {
            status = execute(*device, urb, pending.logged);
        } else {
            status = irp->IoStatus.Status;  // a Plug and Play request finishing late
        }
        lock.unlock();
        completeAbortedTransfers();
        irp->IoStatus = {status, 0};
        completeAtDispatch(irp);
        lock.lock();
        --completing_;
    }
}

// Delayed requests are due in simulated time, which tests may push forward at any moment,
// so such waits are kept short.
std::chrono::nanoseconds UsbBus::timeToNextDue() {
    constexpr std::chrono::nanoseconds longest = std::chrono::milliseconds(2);
    const ULONGLONG now = KeQueryInterruptTime();
    std::optional<ULONGLONG> next;
    for (auto& device : devices_)
        for (const auto& pending : device->pending)
            if (pending.dueTicks)
                next = std::min(next.value_or(*pending.dueTicks), *pending.dueTicks);
    if (!next) return std::chrono::hours(1);
    if (*next <= now) return std::chrono::nanoseconds(0);
    return std::min(longest, ksim::RealDurationOf(LONGLONG(*next - now)));
}

NTSTATUS UsbBus::dispatchPnp(PDEVICE_OBJECT pdo, PIRP irp) {
    Device& device = deviceOf(pdo);
    NTSTATUS status = irp->IoStatus.Status;
    switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
        case IRP_MN_START_DEVICE: {
            bool pends;
            {
                std::lock_guard lock(device.bus->mutex_);
                status = device.startStatus;
                pends = device.startPends;
            }
            if (pends) {
                irp->IoStatus.Status = status;
                return device.bus->pend(device, irp, {irp, 0, false, KeQueryInterruptTime(), {}});
            }
            break;
        }
        case IRP_MN_QUERY_CAPABILITIES: {
            auto* caps =
                IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceCapabilities.Capabilities;
            caps->DeviceState[PowerSystemWorking] = PowerDeviceD0;
            status = STATUS_SUCCESS;
            break;
        }
        case IRP_MN_REMOVE_DEVICE:
        case IRP_MN_STOP_DEVICE:
            status = STATUS_SUCCESS;
            break;
        default:
            break;
    }
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS UsbBus::dispatchPower(PDEVICE_OBJECT, PIRP irp) {
    PoStartNextPowerIrp(irp);
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}

NTSTATUS UsbBus::dispatchUnchanged(PDEVICE_OBJECT, PIRP irp) {
    const NTSTATUS status = irp->IoStatus.Status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}
}  // namespace sim
