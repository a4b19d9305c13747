/*
 * Acts as the bus driver under a device stack: it receives USB, Plug and Play and power requests,
 * has the chip model carry them out and completes them in the caller or from completion threads. A
 * request that cannot end at once becomes a Pending entry of its device, and completion threads
 * look for entries that are ready, finish them and complete their IRPs. The bus mutex guards the
 * devices and their lists and is released before an IRP is completed. IoSetCancelRoutine settles
 * who completes a pending IRP: the side that takes the cancel routine out owns it.
 */
#include "driver/sim/UsbBus.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "driver/kernel/Clock.h"
#include "driver/kernel/Interlocked.h"
#include "driver/kernel/Irql.h"
#include "driver/kernel/Power.h"

namespace sim {
namespace {
constexpr UCHAR statusPacketLength = 10;

// Rebuilds the USB setup packet that a control URB stands for. The default branch reads the vendor
// and class layout, so callers check isControl first.
SetupPacket setupOf(PURB urb) {
    switch (urb->UrbHeader.Function) {
        case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE: {
            const auto& r = urb->UrbControlDescriptorRequest;
            // 0x80 and 6 are the standard GET_DESCRIPTOR request to a device. The type goes into
            // the high byte of the value: type 1 with index 0 gives 0x0100.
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
            // 0x40 is a vendor request to the device and 0x21 a class request to an interface. The
            // IN direction adds 0x80, giving 0xC0 and 0xA1.
            const UCHAR type = r.Hdr.Function == URB_FUNCTION_VENDOR_DEVICE ? 0x40 : 0x21;
            return {UCHAR(type | (in ? 0x80 : 0)), r.Request, r.Value, r.Index,
                    USHORT(r.TransferBufferLength)};
        }
    }
}

bool isInTransfer(PURB urb) {
    return urb->UrbHeader.Function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER &&
           (urb->UrbBulkOrInterruptTransfer.TransferFlags & USBD_TRANSFER_DIRECTION_IN);
}

bool isControl(USHORT function) {
    return function == URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE ||
           function == URB_FUNCTION_SET_FEATURE_TO_DEVICE ||
           function == URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE ||
           function == URB_FUNCTION_VENDOR_DEVICE || function == URB_FUNCTION_CLASS_INTERFACE;
}

PURB urbOf(PIRP irp) {
    PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
    // Power and Plug and Play requests use the same parameter space for other things, so for them
    // no URB is returned, and setUsbdStatus then does nothing.
    if (location->MajorFunction != IRP_MJ_INTERNAL_DEVICE_CONTROL) return nullptr;
    return static_cast<PURB>(location->Parameters.Others.Argument1);
}

void setUsbdStatus(PIRP irp, USBD_STATUS status) {
    if (PURB urb = urbOf(irp)) urb->UrbHeader.Status = status;
}
bool contains(const std::vector<UCHAR>& values, UCHAR value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}
}  // namespace

UsbBus::UsbBus(ksim::SystemMode mode)
    : mode_(mode),
      driver_(ksim::CreateDriverObject(u"\\Driver\\SimUsbBus")),
      context_(mode == ksim::SystemMode::Unkind ? CompletionContext::BusThread
                                                : CompletionContext::Caller) {
    driver_->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = dispatchInternal;
    driver_->MajorFunction[IRP_MJ_PNP] = dispatchPnp;
    driver_->MajorFunction[IRP_MJ_POWER] = dispatchPower;
    driver_->MajorFunction[IRP_MJ_SYSTEM_CONTROL] = dispatchUnchanged;
    // Two threads let the status and read completions of one device run at the same time.
    const int threads = unkind() ? 2 : 1;
    // The threads start last, when the dispatch table is filled and the initial completion context
    // is set.
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { completionThreadMain(); });
}

// Devices go first, while the completion threads still run, because Unplug waits for work that
// those threads finish.
UsbBus::~UsbBus() {
    while (!devices_.empty()) Unplug(devices_.back()->pdo);
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Needed for a prompt end: a thread with nothing due may be in a wait of up to an hour.
    changed_.notify_all();  // every completion thread ends
    for (auto& thread : threads_) thread.join();
    ksim::DeleteDriverObject(driver_);
}

UsbBus::Device& UsbBus::deviceOf(PDEVICE_OBJECT pdo) {
    // The device extension holds just a pointer; the Device itself is owned by devices_ and lives
    // until Unplug erases it.
    return **static_cast<Device**>(pdo->DeviceExtension);
}

PDEVICE_OBJECT UsbBus::Plug(const ChipProfile& profile) {
    PDEVICE_OBJECT pdo = nullptr;
    IoCreateDevice(driver_, sizeof(Device*), nullptr, FILE_DEVICE_BUS_EXTENDER, 0, FALSE, &pdo);
    auto device = std::make_unique<Device>(this, pdo, profile);
    *static_cast<Device**>(pdo->DeviceExtension) = device.get();
    // The device is created outside driver entry, so nobody else clears this flag.
    pdo->Flags &= ~DO_DEVICE_INITIALIZING;
    std::lock_guard lock(mutex_);
    // Moving the unique_ptr leaves the Device where it is, so the pointer stored in the extension
    // stays valid.
    devices_.push_back(std::move(device));
    return pdo;
}

void UsbBus::Pull(PDEVICE_OBJECT pdo) {
    if (!unkind()) return;
    {
        std::lock_guard lock(mutex_);
        auto& device = deviceOf(pdo);
        device.pulled = true;
        const ULONGLONG now = KeQueryInterruptTime();
        // Each waiting request gets an outcome and falls due now, so the completion threads end it
        // without asking the chip. neverCompletes has to be cleared as well, since isReady tests
        // it before anything else.
        for (auto& job : device.pending) {
            job.neverCompletes = false;
            job.dueTicks = now;
            job.outcome = STATUS_DEVICE_NOT_CONNECTED;
            job.usbdStatus = USBD_STATUS_DEV_NOT_RESPONDING;
        }
    }
    notifyChange();
}

void UsbBus::Unplug(PDEVICE_OBJECT pdo) {
    std::list<Pending> leftover;
    {
        std::lock_guard lock(mutex_);
        auto& device = deviceOf(pdo);
        // The successor is fetched first because splice moves the current node to the other list.
        // A null result means that cancellation has already claimed the IRP; that entry stays, and
        // cancelPending removes and completes it.
        for (auto it = device.pending.begin(); it != device.pending.end();) {
            auto next = std::next(it);
            if (IoSetCancelRoutine(it->irp, nullptr) != nullptr)
                leftover.splice(leftover.end(), device.pending, it);
            it = next;
        }
    }
    for (auto& job : leftover) {
        // A driver has to call this before it completes a power IRP, so it precedes the completion
        // below.
        if (job.work == Work::Power) PoStartNextPowerIrp(job.irp);
        if (job.work == Work::Urb) setUsbdStatus(job.irp, USBD_STATUS_DEV_NOT_RESPONDING);
        job.irp->IoStatus = {STATUS_DEVICE_NOT_CONNECTED, 0};
        completeAtDispatch(job.irp);
    }
    // A completion thread or a cancel routine may still be using the device for a request it took
    // earlier, hence the wait before the device is erased.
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
    // Read when the start request arrives, so it has to be set before that. In unkind mode the
    // start request pends whatever pend says.
    deviceOf(pdo).startStatus = status;
    deviceOf(pdo).startPends = pend;
}

void UsbBus::AddFault(PDEVICE_OBJECT pdo, Fault fault) {
    std::lock_guard lock(mutex_);
    deviceOf(pdo).faults.push_back(std::move(fault));
}

// A chip without power receives nothing: what arrives on its line then is lost.
void UsbBus::FeedSerialInput(PDEVICE_OBJECT pdo, std::vector<UCHAR> bytes) {
    {
        std::lock_guard lock(mutex_);
        Device& device = deviceOf(pdo);
        if (device.chip.Powered()) device.serialInput.push_back({std::move(bytes), STATUS_SUCCESS});
    }
    notifyChange();
}

void UsbBus::SendStatusPacket(PDEVICE_OBJECT pdo, USHORT statusWord) {
    std::vector<UCHAR> packet(statusPacketLength, 0);
    // The word is stored low byte first: 0x1234 puts 0x34 in byte 8 and 0x12 in byte 9. The bytes
    // before it stay zero.
    packet[8] = UCHAR(statusWord);
    packet[9] = UCHAR(statusWord >> 8);
    {
        std::lock_guard lock(mutex_);
        Device& device = deviceOf(pdo);
        if (device.chip.Powered())
            device.statusInput.push_back({std::move(packet), STATUS_SUCCESS});
    }
    notifyChange();
}

void UsbBus::FailNextTransfer(PDEVICE_OBJECT pdo, UCHAR endpoint, NTSTATUS status) {
    {
        std::lock_guard lock(mutex_);
        // The failure is queued as an empty delivery behind input that is already waiting, so
        // earlier data is not overtaken. An endpoint without an input list is ignored.
        if (auto* input = inputFor(deviceOf(pdo), endpoint)) input->push_back({{}, status});
    }
    notifyChange();
}

void UsbBus::FailNextSetPower(PDEVICE_OBJECT pdo, POWER_STATE_TYPE type, NTSTATUS status) {
    std::lock_guard lock(mutex_);
    deviceOf(pdo).setPowerFailure[type] = status;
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
    // Idle means that no completion is under way and no request is ready. Requests that wait for
    // data, for a later time or for ever do not count. The result is false if the limit passes
    // first.
    return observers_.wait_for(lock, limit, [&] { return completing_ == 0 && !hasWorkLocked(); });
}

bool UsbBus::WaitForPending(PDEVICE_OBJECT pdo, UCHAR endpoint, SIZE_T count,
                            std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // Waits for exactly count requests, so a larger number does not end the wait.
    return observers_.wait_for(lock, limit, [&] {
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

const UsbBus::PipeRecord* UsbBus::pipeOf(const Device& device, USBD_PIPE_HANDLE handle) const {
    // A null handle is refused before the search because a pipe that was never selected may itself
    // hold null. Handles from an earlier selection simply match nothing.
    if (!device.configured || handle == nullptr) return nullptr;
    for (const auto& pipe : device.pipes)
        if (handle == pipe.handle) return &pipe;
    return nullptr;
}

// A pulled cable fails everything; a removed device serves nothing more (unkind only).
std::optional<NTSTATUS> UsbBus::refusal(const Device& device) const {
    if (!unkind()) return std::nullopt;
    if (device.pulled) return STATUS_DEVICE_NOT_CONNECTED;
    if (device.removed) return STATUS_NO_SUCH_DEVICE;
    return std::nullopt;
}

// Completion routines run here at DISPATCH_LEVEL, as they do under a real USB stack, so they must
// not block. The bus mutex must be free, because a completion routine may submit its next request
// straight away and come back into submitUrb.
void UsbBus::completeAtDispatch(PIRP irp) {
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    KeLowerIrql(old);
}

NTSTATUS UsbBus::dispatchInternal(PDEVICE_OBJECT pdo, PIRP irp) {
    Device& device = deviceOf(pdo);
    UsbBus& bus = *device.bus;
    const ULONG code = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode;
    if (code == IOCTL_INTERNAL_USB_RESET_PORT) {
        NTSTATUS status;
        {
            std::lock_guard lock(bus.mutex_);
            LoggedRequest logged;
            logged.kind = LoggedRequest::Kind::ResetPort;
            // The reset is logged even when it is refused. It leaves the chip model untouched, so
            // its only effects are the log entry and the status.
            status = bus.refusal(device).value_or(STATUS_SUCCESS);
            logged.status = status;
            device.log.push_back(logged);
        }
        return bus.submitPlain(device, irp, status, Work::Plain);
    }
    if (code != IOCTL_INTERNAL_USB_SUBMIT_URB)
        return bus.finishNow(irp, STATUS_INVALID_DEVICE_REQUEST);
    return bus.submitUrb(device, irp, urbOf(irp));
}

NTSTATUS UsbBus::submitUrb(Device& device, PIRP irp, PURB urb) {
    std::unique_lock lock(mutex_);
    // The log entry is made before the request is carried out, while the URB still holds the
    // caller's lengths and flags.
    Pending job{.irp = irp, .urb = urb, .logged = describe(device, urb)};
    std::optional<Fault> fault;
    // Refusal and missing power are tested before faults, so a request that fails for those
    // reasons does not use up one of a fault's times.
    if (const auto refused = refusal(device))
        job.outcome = *refused;
    else if (!device.chip.Powered() && !isInTransfer(urb))
        job.outcome = STATUS_UNSUCCESSFUL;  // an IN transfer waits for the chip to come back
    else
        fault = takeFault(device, job.logged);
    if (fault) {
        switch (fault->kind) {
            case FaultKind::NeverComplete:
                job.neverCompletes = true;
                break;
            case FaultKind::Delay:
                // Interrupt time counts in units of 100 ns, so a delay of 5 ms adds 50000.
                job.dueTicks = KeQueryInterruptTime() + ULONGLONG(fault->delay.count()) * 10000;
                break;
            case FaultKind::Rewrite:
                job.rewrite = fault->rewrite;
                break;
            case FaultKind::Fail:
                job.outcome = fault->status;
                job.usbdStatus = fault->usbdStatus;
                break;
        }
    }
    // A request with a decided fate keeps endpoint 0 and does not wait for the chip. So does a
    // transfer on an unknown pipe, which execute then refuses. Delayed and rewritten transfers
    // still get their endpoint here.
    const bool decided = job.outcome || job.neverCompletes;
    if (!decided && urb->UrbHeader.Function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER) {
        if (const PipeRecord* pipe = pipeOf(device, urb->UrbBulkOrInterruptTransfer.PipeHandle)) {
            job.endpoint = pipe->endpoint;  // waits for the chip to give or take its bytes
            job.pipe = pipe->handle;
        }
    }
    // Kind: an OUT transfer whose bytes the chip takes at once completes in the caller.
    const bool takenAtOnce =
        job.endpoint == writeEndpoint && !job.dueTicks && context_ == CompletionContext::Caller &&
        !hasPendingTransferOn(device, writeEndpoint) && serve(device, job, KeQueryInterruptTime());
    // With completions set to the bus thread, even a request that could end now gets a due time of
    // now, which sends it through pend below.
    if (job.endpoint == 0 && !job.neverCompletes && !job.dueTicks &&
        context_ == CompletionContext::BusThread)
        job.dueTicks = KeQueryInterruptTime();
    if (!takenAtOnce && (job.endpoint != 0 || job.neverCompletes || job.dueTicks)) {
        // pend locks the same mutex itself, so it has to be released first.
        lock.unlock();
        return pend(device, irp, std::move(job));
    }
    const NTSTATUS status = complete(device, job);
    lock.unlock();
    notifyChange();  // the request may have changed the chip's lines or buffers
    // Selecting a configuration may have gathered cancelled transfers. They complete before the
    // selection does, so its driver sees the old transfers gone first.
    completeAbortedTransfers();
    irp->IoStatus = {status, 0};
    // The IRP may be gone after this call, so the value returned comes from the local status.
    completeAtDispatch(irp);
    return status;
}

// A request without a URB: completed at once (kind) or from a completion thread (unkind).
NTSTATUS UsbBus::submitPlain(Device& device, PIRP irp, NTSTATUS status, Work work) {
    if (!unkind()) {
        if (work == Work::Power) PoStartNextPowerIrp(irp);
        notifyChange();
        return finishNow(irp, status);
    }
    // The outcome is already fixed, so only the time of completion is left open. A due time of now
    // lets nextDueLocked report the request, and a completion thread does not sleep past it.
    return pend(
        device, irp,
        Pending{.irp = irp, .work = work, .dueTicks = KeQueryInterruptTime(), .outcome = status});
}

NTSTATUS UsbBus::finishNow(PIRP irp, NTSTATUS status) {
    // Only the status is written. Information stays as it arrived, so a Plug and Play request that
    // the bus does not handle keeps whatever list it carried.
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS UsbBus::pend(Device& device, PIRP irp, Pending pending) {
    // Has to happen before the entry becomes visible, since another thread may complete the IRP as
    // soon as the lock is free.
    IoMarkIrpPending(irp);
    {
        std::lock_guard lock(mutex_);
        device.pending.push_back(std::move(pending));
        IoSetCancelRoutine(irp, cancelPending);
        // The flag is read after the routine is set, so a cancel at any moment is noticed. If the
        // flag is set and the routine can be taken back, no one else will complete the IRP and
        // this method does. If the routine is already gone, cancelPending is on its way and finds
        // the entry once the lock is free.
        const bool cancelled = std::atomic_ref<BOOLEAN>(irp->Cancel).load();
        if (!cancelled || IoSetCancelRoutine(irp, nullptr) == nullptr) {
            notifyChange();
            return STATUS_PENDING;
        }
        // The lock has been held since the entry was added, so the last entry is still this one.
        device.pending.pop_back();  // cancelled before the routine was set
    }
    setUsbdStatus(irp, USBD_STATUS_CANCELED);
    irp->IoStatus = {STATUS_CANCELLED, 0};
    completeAtDispatch(irp);
    // Still STATUS_PENDING although the IRP is complete, because it was marked pending above and
    // the two have to agree.
    return STATUS_PENDING;
}

VOID UsbBus::cancelPending(PDEVICE_OBJECT pdo, PIRP irp) {
    // The I/O manager calls a cancel routine with the cancel spin lock held. It is released first
    // so that the bus mutex is not taken under it.
    IoReleaseCancelSpinLock(irp->CancelIrql);
    Device& device = deviceOf(pdo);
    UsbBus& bus = *device.bus;
    Work work = Work::Urb;
    {
        std::lock_guard lock(bus.mutex_);
        auto found = std::find_if(device.pending.begin(), device.pending.end(),
                                  [&](const Pending& p) { return p.irp == irp; });
        if (found != device.pending.end()) {
            work = found->work;
            if (work == Work::Urb) {
                found->logged.status = STATUS_CANCELLED;
                device.log.push_back(found->logged);
            }
            device.pending.erase(found);
        }
        // Counted in the same locked section that removes the entry. Otherwise WaitUntilIdle could
        // return between removal and completion, and Unplug could delete the device too early.
        ++bus.completing_;
    }
    if (work == Work::Power) PoStartNextPowerIrp(irp);
    if (work == Work::Urb) setUsbdStatus(irp, USBD_STATUS_CANCELED);
    irp->IoStatus = {STATUS_CANCELLED, 0};
    bus.completeAtDispatch(irp);
    {
        std::lock_guard lock(bus.mutex_);
        --bus.completing_;
    }
    bus.notifyChange();
}

// Copies what a request asks for into a log entry, including the bytes of an OUT stage. Bytes of
// IN requests are added later by control or deliver. The bus lock has to be held, because the pipe
// lookup reads the current selection.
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
        // Endpoint 0 in the log marks a transfer on a pipe that the current selection does not
        // know.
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
        // A selection without a descriptor puts the device back into the unconfigured state.
        logged.configures = urb->UrbSelectConfiguration.ConfigurationDescriptor != nullptr;
    }
    return logged;
}

std::optional<Fault> UsbBus::takeFault(Device& device, const LoggedRequest& request) {
    for (auto& fault : device.faults) {
        // Faults are tried in the order they were added and the first match wins. A positive count
        // is used up, so 2 hits two matching requests and is then skipped at 0, while a negative
        // count never runs out. The caller gets a copy with the count already lowered.
        if (fault.times == 0 || !fault.matches(request)) continue;
        if (fault.times > 0) --fault.times;
        return fault;
    }
    return std::nullopt;
}

// Ends a request whose turn has come (the bus lock is held); returns its status.
NTSTATUS UsbBus::complete(Device& device, Pending& job) {
    // A fixed outcome wins over the chip, which then never sees the request. Requests without a
    // URB are not logged here and have no USB status to set.
    if (job.outcome) {
        if (job.work == Work::Urb) {
            job.logged.status = *job.outcome;
            device.log.push_back(job.logged);
            setUsbdStatus(job.irp, job.usbdStatus);
        }
        return *job.outcome;
    }
    PURB urb = urbOf(job.irp);
    // Endpoint 0 means that the request is carried out at this moment; other transfers were held
    // back until the chip could serve them.
    if (job.endpoint == 0) return execute(device, urb, job.logged, job.rewrite);
    const NTSTATUS status = finishTransfer(device, urb, job);
    urb->UrbHeader.Status =
        NT_SUCCESS(status) ? USBD_STATUS_SUCCESS : USBD_STATUS_DEV_NOT_RESPONDING;
    job.logged.status = status;
    device.log.push_back(job.logged);
    return status;
}

NTSTATUS UsbBus::execute(Device& device, PURB urb, LoggedRequest& logged,
                         const std::function<void(std::vector<UCHAR>&)>& rewrite) {
    NTSTATUS status = STATUS_SUCCESS;
    const USHORT function = urb->UrbHeader.Function;
    if (isControl(function)) {
        status = control(device, urb, logged, rewrite);
    } else if (function == URB_FUNCTION_SELECT_CONFIGURATION) {
        status = selectConfiguration(device, urb);
    } else if (function == URB_FUNCTION_RESET_PIPE) {
        status = pipeOf(device, urb->UrbPipeRequest.PipeHandle) ? STATUS_SUCCESS
                                                                : STATUS_INVALID_PARAMETER;
    } else if (function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER) {
        status = STATUS_INVALID_PARAMETER;  // on no pipe of the selection in force
    } else {
        status = STATUS_INVALID_PARAMETER;
    }
    // A more exact error, such as the stall that control reports, is kept. A URB that still reads
    // success is changed, so that it does not contradict the failed IRP.
    if (NT_SUCCESS(status))
        urb->UrbHeader.Status = USBD_STATUS_SUCCESS;
    else if (urb->UrbHeader.Status == USBD_STATUS_SUCCESS)
        urb->UrbHeader.Status = USBD_STATUS_INVALID_PARAMETER;
    logged.status = status;
    // Logged only after execution, so the entry holds the final status and the bytes that an IN
    // request returned.
    device.log.push_back(logged);
    return status;
}

NTSTATUS UsbBus::control(Device& device, PURB urb, LoggedRequest& logged,
                         const std::function<void(std::vector<UCHAR>&)>& rewrite) {
    auto& r = urb->UrbControlVendorClassRequest;  // the transfer fields share one layout
    auto result = device.chip.Control(logged.setup, logged.data);
    if (result.stalled) {
        urb->UrbHeader.Status = USBD_STATUS_STALL_PID;
        return STATUS_UNSUCCESSFUL;
    }
    // The top bit of the request type is the direction. An OUT request has nothing to copy back.
    if (!(logged.setup.bmRequestType & 0x80)) return STATUS_SUCCESS;
    // Runs before the answer is cut to the caller's buffer, so a rewrite may also change its
    // length.
    if (rewrite) rewrite(result.in);
    // The smaller length wins and is reported back: a 4-byte answer to an 18-byte buffer sets the
    // length to 4, and a 64-byte answer is cut to 18.
    const ULONG count = std::min<ULONG>(r.TransferBufferLength, ULONG(result.in.size()));
    if (count > 0) std::memcpy(r.TransferBuffer, result.in.data(), count);
    r.TransferBufferLength = count;
    logged.data = result.in;
    logged.data.resize(count);
    return STATUS_SUCCESS;
}

NTSTATUS UsbBus::deliver(PURB urb, LoggedRequest& logged, Delivery& delivery) {
    auto& t = urb->UrbBulkOrInterruptTransfer;
    if (!NT_SUCCESS(delivery.status)) {
        t.TransferBufferLength = 0;
        return delivery.status;
    }
    const ULONG count = std::min<ULONG>(t.TransferBufferLength, ULONG(delivery.data.size()));
    if (count > 0) std::memcpy(t.TransferBuffer, delivery.data.data(), count);
    t.TransferBufferLength = count;
    logged.data.assign(delivery.data.begin(), delivery.data.begin() + count);
    // What did not fit stays in the delivery for the next read: 100 bytes read with a 64-byte
    // buffer arrive as 64 and then 36.
    delivery.data.erase(delivery.data.begin(), delivery.data.begin() + count);
    return STATUS_SUCCESS;
}

// Kind: a change of configuration closes the pipes and the transfers waiting on them end as
// cancelled (completed by completeAbortedTransfers once the bus lock is released).
void UsbBus::abortPendingTransfers(Device& device) {
    for (auto it = device.pending.begin(); it != device.pending.end();) {
        auto next = std::next(it);
        // Only transfers that wait on a pipe are taken. One whose cancel routine is already gone
        // belongs to cancelPending and is left in the list.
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
        // Swapping under the lock gives each gathered IRP to one caller only, even if two threads
        // arrive together. The completions then run without the lock.
        aborted.swap(aborted_);
    }
    for (PIRP irp : aborted) {
        setUsbdStatus(irp, USBD_STATUS_CANCELED);
        irp->IoStatus = {STATUS_CANCELLED, 0};
        completeAtDispatch(irp);
    }
}

// Unkind: every selection hands out new pipe handles, and those of earlier selections are
// refused; transfers still waiting on them stay pending until their driver cancels them.
void UsbBus::renewPipeHandles(Device& device) {
    for (auto& pipe : device.pipes) {
        // Unkind handles come from a counter, so a new selection does not repeat an old value. A
        // kind handle is set once, to the address of its record, and keeps its value through later
        // selections.
        if (unkind())
            pipe.handle = reinterpret_cast<USBD_PIPE_HANDLE>(nextPipeHandle_++);
        else if (pipe.handle == nullptr)
            pipe.handle = &pipe;
    }
}

NTSTATUS UsbBus::selectConfiguration(Device& device, PURB urb) {
    if (!unkind()) abortPendingTransfers(device);
    // The handles are left alone here; pipeOf refuses them while the device is not configured.
    if (urb->UrbSelectConfiguration.ConfigurationDescriptor == nullptr) {
        device.configured = false;
        return STATUS_SUCCESS;
    }
    // Has to come before describePipes, which copies the handles into the request.
    renewPipeHandles(device);
    const NTSTATUS status = describePipes(device, urb);
    if (NT_SUCCESS(status)) {
        urb->UrbSelectConfiguration.ConfigurationHandle = &device;
        device.configured = true;
    }
    return status;
}

// Fills the interface information of the request from the chip's own descriptor, as the USB
// stack does; a request that does not match what the chip offers is refused.
NTSTATUS UsbBus::describePipes(Device& device, PURB urb) {
    std::vector<UCHAR> config = device.chip.ConfigurationDescriptor();
    auto* descriptor = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(config.data());
    const UCHAR* configEnd = config.data() + config.size();
    auto* cursor = reinterpret_cast<UCHAR*>(&urb->UrbSelectConfiguration.Interface);
    auto* end = reinterpret_cast<UCHAR*>(urb) + urb->UrbSelectConfiguration.Hdr.Length;
    // The fixed part of an entry has to fit before its Length may be read. A Length of zero ends
    // the list, as the cursor would not move otherwise.
    while (cursor + offsetof(USBD_INTERFACE_INFORMATION, Pipes) <= end) {
        auto* info = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(cursor);
        if (info->Length == 0) break;
        const SIZE_T room = (info->Length - offsetof(USBD_INTERFACE_INFORMATION, Pipes)) /
                            sizeof(USBD_PIPE_INFORMATION);
        // The three -1 values match any class, subclass and protocol, so only the interface number
        // and the alternate setting decide.
        auto* found = USBD_ParseConfigurationDescriptorEx(
            descriptor, descriptor, info->InterfaceNumber, info->AlternateSetting, -1, -1, -1);
        if (found == nullptr || cursor + info->Length > end || found->bNumEndpoints > room)
            return STATUS_INVALID_PARAMETER;
        info->Class = found->bInterfaceClass;
        info->SubClass = found->bInterfaceSubClass;
        info->Protocol = found->bInterfaceProtocol;
        // One is added so that interface 0 does not get a null handle.
        info->InterfaceHandle =
            reinterpret_cast<USBD_INTERFACE_HANDLE>(ULONG_PTR(info->InterfaceNumber) + 1);
        info->NumberOfPipes = found->bNumEndpoints;
        const UCHAR* at = reinterpret_cast<const UCHAR*>(found) + found->bLength;
        // Steps from descriptor to descriptor by the length in byte 0. The index grows only for
        // endpoint descriptors, so others in between are passed over without taking a pipe slot.
        for (ULONG i = 0; i < info->NumberOfPipes; at += at[0]) {
            // A length below 2 cannot cover the length and type bytes, and a length of 0 would
            // keep the loop in place for ever.
            if (at + sizeof(USB_ENDPOINT_DESCRIPTOR) > configEnd || at[0] < 2)
                return STATUS_INVALID_PARAMETER;
            if (at[1] != USB_ENDPOINT_DESCRIPTOR_TYPE) continue;
            const auto* endpoint = reinterpret_cast<const USB_ENDPOINT_DESCRIPTOR*>(at);
            auto& pipe = info->Pipes[i++];
            pipe.EndpointAddress = endpoint->bEndpointAddress;
            pipe.MaximumPacketSize = endpoint->wMaxPacketSize;
            pipe.Interval = endpoint->bInterval;
            // The low two bits of the attributes hold the transfer type: 2 is bulk and 3 is
            // interrupt.
            pipe.PipeType = USBD_PIPE_TYPE(endpoint->bmAttributes & 3);
            pipe.PipeHandle = nullptr;
            // An endpoint without a pipe record keeps the null handle, which pipeOf refuses later.
            for (const auto& record : device.pipes)
                if (record.endpoint == endpoint->bEndpointAddress) pipe.PipeHandle = record.handle;
        }
        cursor += info->Length;
    }
    return STATUS_SUCCESS;
}

bool UsbBus::hasTurn(const Device& device, const Pending& job, std::vector<UCHAR>& served) const {
    // Lets only the first live transfer on each endpoint through in one pass: with two reads
    // waiting, the older one has its turn and the other gets false. The pipe is tested first, so a
    // transfer on an outdated handle does not block newer ones. The endpoint is noted even when it
    // is busy, which keeps later transfers from overtaking.
    if (pipeOf(device, job.pipe) == nullptr || contains(served, job.endpoint)) return false;
    served.push_back(job.endpoint);
    return !contains(device.busyEndpoints, job.endpoint);
}

// A transfer waits for its time (if it is delayed), then for the chip (also while it has no
// power), and for ever on a pipe of an earlier selection.
bool UsbBus::isReady(Device& device, Pending& job, ULONGLONG now, std::vector<UCHAR>& served) {
    if (job.neverCompletes) return false;
    const bool due = !job.dueTicks || now >= *job.dueTicks;
    // Requests that need nothing from the chip only wait for their time, even while it has no
    // power. The busy test still holds them back while another completion on their endpoint is
    // running.
    if (job.endpoint == 0 || job.outcome)
        return due && !contains(device.busyEndpoints, job.endpoint);
    // The order matters: hasTurn comes first, so a delayed transfer still holds its place in the
    // queue, and serve comes last, so the chip is asked only when everything else allows it.
    return hasTurn(device, job, served) && due && device.chip.Powered() && serve(device, job, now);
}

bool UsbBus::findWork(Device*& device, std::list<Pending>::iterator& job) {
    const ULONGLONG now = KeQueryInterruptTime();
    for (auto& candidate : devices_) {
        // Started afresh for each device, because endpoint numbers repeat from one device to the
        // next.
        std::vector<UCHAR> served;
        for (auto it = candidate->pending.begin(); it != candidate->pending.end(); ++it) {
            if (!isReady(*candidate, *it, now, served)) continue;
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

void UsbBus::completionThreadMain() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        Device* device = nullptr;
        std::list<Pending>::iterator found;
        if (!findWork(device, found)) {
            observers_.notify_all();  // idle: only those waiting for it
            // The wait releases the lock. Whatever ends it, the loop searches again, so an early
            // wake does no harm.
            changed_.wait_for(lock, timeToNextDue());
            continue;
        }
        PIRP irp = found->irp;
        // The entry stays in the list until cancelPending removes it, and that needs the bus lock.
        // The short wait hands over the lock and avoids spinning on an entry that still looks
        // ready.
        if (IoSetCancelRoutine(irp, nullptr) == nullptr) {  // being cancelled: not ours
            changed_.wait_for(lock, std::chrono::microseconds(100));
            continue;
        }
        Pending job = std::move(*found);
        device->pending.erase(found);
        ++completing_;
        // Keeps another completion thread from finishing a second transfer on this endpoint until
        // this one's completion has returned, so a driver gets its transfers in order.
        if (job.endpoint != 0) device->busyEndpoints.push_back(job.endpoint);
        const NTSTATUS status = complete(*device, job);
        lock.unlock();
        completeAbortedTransfers();
        if (job.work == Work::Power) PoStartNextPowerIrp(irp);
        irp->IoStatus = {status, 0};
        completeAtDispatch(irp);
        lock.lock();
        // The device still exists after the unlocked stretch, because Unplug waits for completing_
        // to fall to zero before erasing it. The endpoint is freed before others are told to look
        // again.
        if (job.endpoint != 0) std::erase(device->busyEndpoints, job.endpoint);
        --completing_;
        notifyChange();
    }
}

// Finds the earliest time at which a pending request could move on, by rules that mirror isReady.
// Requests that never complete or are not at the head of their endpoint add nothing, so an empty
// result means that time alone will not bring work.
std::optional<ULONGLONG> UsbBus::nextDueLocked() {
    const ULONGLONG now = KeQueryInterruptTime();
    std::optional<ULONGLONG> next;
    auto consider = [&](std::optional<ULONGLONG> due) {
        // The first time found is compared with itself and kept; after that the smaller one wins,
        // so 5000 followed by 3000 leaves 3000.
        if (due) next = std::min(next.value_or(*due), *due);
    };
    for (auto& device : devices_) {
        std::vector<UCHAR> served;
        for (const auto& pending : device->pending) {
            if (pending.neverCompletes) continue;
            if (pending.endpoint == 0 || pending.outcome)
                consider(pending.dueTicks);
            else if (!hasTurn(*device, pending, served))
                continue;
            else if (pending.dueTicks && *pending.dueTicks > now)
                consider(pending.dueTicks);
            else
                consider(chipDue(*device, pending, now));
        }
    }
    return next;
}

std::optional<ULONGLONG> UsbBus::NextEventTime() {
    std::lock_guard lock(mutex_);
    return nextDueLocked();
}

// Requests are due in simulated time, which tests may push forward at any moment, so such
// waits are kept short.
std::chrono::nanoseconds UsbBus::timeToNextDue() {
    constexpr std::chrono::nanoseconds longest = std::chrono::milliseconds(2);
    const ULONGLONG now = KeQueryInterruptTime();
    const std::optional<ULONGLONG> next = nextDueLocked();
    // Nothing falls due by time alone: every change that could make work wakes the bus, so it
    // sleeps until one comes (a program's port left open costs nothing while nothing moves).
    if (!next) return std::chrono::hours(1);
    if (*next <= now) return std::chrono::nanoseconds(0);
    // The distance is in simulated time and is converted to real time before it is compared with
    // the limit.
    return std::min(longest, ksim::RealDurationOf(LONGLONG(*next - now)));
}

NTSTATUS UsbBus::dispatchPnp(PDEVICE_OBJECT pdo, PIRP irp) {
    Device& device = deviceOf(pdo);
    UsbBus& bus = *device.bus;
    // Starts from the status the request came with, so a minor function that is not handled below
    // completes with it unchanged.
    NTSTATUS status = irp->IoStatus.Status;
    switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
        case IRP_MN_START_DEVICE: {
            bool pends;
            {
                std::lock_guard lock(bus.mutex_);
                status = device.startStatus;
                // Both settings are copied under the lock, which has to be free again before pend
                // takes it.
                pends = device.startPends || bus.unkind();
            }
            if (pends)
                return bus.pend(device, irp,
                                {.irp = irp,
                                 .work = Work::Plain,
                                 .dueTicks = KeQueryInterruptTime(),
                                 .outcome = status});
            break;
        }
        case IRP_MN_QUERY_CAPABILITIES: {
            auto* caps =
                IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceCapabilities.Capabilities;
            // Only the working state is filled in; the other fields stay as the caller set them.
            caps->DeviceState[PowerSystemWorking] = PowerDeviceD0;
            return bus.submitPlain(device, irp, STATUS_SUCCESS, Work::Plain);
        }
        case IRP_MN_REMOVE_DEVICE: {
            std::lock_guard lock(bus.mutex_);
            // In unkind mode later USB requests are refused from here on. The guard ends with this
            // case block, so the lock is free when finishNow completes the IRP.
            device.removed = true;
            status = STATUS_SUCCESS;
            break;
        }
        case IRP_MN_STOP_DEVICE:
        case IRP_MN_SURPRISE_REMOVAL:
            status = STATUS_SUCCESS;
            break;
        default:
            break;
    }
    return bus.finishNow(irp, status);
}

// Unkind: power requests complete later, from a completion thread at DISPATCH_LEVEL.
NTSTATUS UsbBus::dispatchPower(PDEVICE_OBJECT pdo, PIRP irp) {
    Device& device = deviceOf(pdo);
    UsbBus& bus = *device.bus;
    const IO_STACK_LOCATION& location = *IoGetCurrentIrpStackLocation(irp);
    NTSTATUS status = STATUS_SUCCESS;
    if (location.MinorFunction == IRP_MN_SET_POWER) {
        std::lock_guard lock(bus.mutex_);
        status =
            bus.setPower(device, location.Parameters.Power.Type, location.Parameters.Power.State);
    }
    // Runs after the lock above is released. Transfers ended by the loss of power complete before
    // the power request itself.
    bus.completeAbortedTransfers();
    return bus.submitPlain(device, irp, status, Work::Power);
}

// D3 takes the chip's power away and D0 gives it back; D1 and D2 keep it. Kind: the transfers
// waiting on the chip end when it goes off; unkind, they wait for it to come back.
NTSTATUS UsbBus::setPower(Device& device, POWER_STATE_TYPE type, POWER_STATE state) {
    // The exchange clears the stored failure as it returns it, so it hits one request only. The
    // chip's power stays as it was.
    if (auto& failure = device.setPowerFailure[type]) return *std::exchange(failure, std::nullopt);
    if (type != DevicePowerState) return STATUS_SUCCESS;
    // A repeated D3 finds the chip already off and does nothing.
    if (state.DeviceState == PowerDeviceD3 && device.chip.Powered()) {
        device.chip.PowerOff();
        if (!unkind()) abortPendingTransfers(device);
    } else if (state.DeviceState == PowerDeviceD0) {
        device.chip.PowerOn();
    }
    return STATUS_SUCCESS;
}

NTSTATUS UsbBus::dispatchUnchanged(PDEVICE_OBJECT, PIRP irp) {
    // Read before completion, after which the IRP may no longer exist.
    const NTSTATUS status = irp->IoStatus.Status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}
}  // namespace sim
