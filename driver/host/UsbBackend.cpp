#include "driver/host/UsbBackend.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>

#include "driver/kernel/Irql.h"
#include "driver/kernel/Power.h"

namespace usbhost {
namespace {
PURB urbOf(PIRP irp) {
    return static_cast<PURB>(IoGetCurrentIrpStackLocation(irp)->Parameters.Others.Argument1);
}

// A request whose cancel routine was taken by IoCancelIrp may still be inside that routine,
// which runs under the cancel spin lock: passing through the lock waits for it to finish.
void waitForCancelRoutine() {
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    IoReleaseCancelSpinLock(irql);
}

// The byte-count field of a transfer URB (control requests share its position).
ULONG& transferLengthOf(PURB urb) {
    if (urb->UrbHeader.Function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER)
        return urb->UrbBulkOrInterruptTransfer.TransferBufferLength;
    return urb->UrbControlVendorClassRequest.TransferBufferLength;
}

PVOID transferBufferOf(PURB urb) {
    if (urb->UrbHeader.Function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER)
        return urb->UrbBulkOrInterruptTransfer.TransferBuffer;
    return urb->UrbControlVendorClassRequest.TransferBuffer;
}

bool movesData(PURB urb) {
    const USHORT function = urb->UrbHeader.Function;
    return function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER ||
           function == URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE ||
           function == URB_FUNCTION_VENDOR_DEVICE || function == URB_FUNCTION_CLASS_INTERFACE;
}

// The data stage the transfer starts with: the bytes to send, or zeroed room to receive into.
std::vector<std::uint8_t> dataStageOf(PURB urb, bool in) {
    const ULONG length = transferLengthOf(urb);
    std::vector<std::uint8_t> data(length, 0);
    if (!in && length > 0) std::memcpy(data.data(), transferBufferOf(urb), length);
    return data;
}
}  // namespace

UsbBackend::UsbBackend(UsbContextLink& context, OpenedCable cable, UnplugHandler onUnplug,
                       ProblemHandler onProblem)
    : context_(context),
      device_(std::move(cable.device)),
      claimed_(std::move(cable.claimedInterfaces)),
      autoDetach_(cable.autoDetach),
      onUnplug_(std::move(onUnplug)),
      onProblem_(std::move(onProblem)),
      driver_(ksim::CreateDriverObject(u"\\Driver\\CableUsbBus")) {
    driver_->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = dispatchInternal;
    driver_->MajorFunction[IRP_MJ_PNP] = dispatchPnp;
    driver_->MajorFunction[IRP_MJ_POWER] = dispatchPower;
    driver_->MajorFunction[IRP_MJ_SYSTEM_CONTROL] = dispatchUnchanged;
    IoCreateDevice(driver_, sizeof(UsbBackend*), nullptr, FILE_DEVICE_BUS_EXTENDER, 0, FALSE,
                   &pdo_);
    *static_cast<UsbBackend**>(pdo_->DeviceExtension) = this;
    pdo_->Flags &= ~DO_DEVICE_INITIALIZING;
    eventThread_ = std::thread([this] { eventThreadMain(); });
    // The library ends the transfers in flight itself (NoDevice) and allows no call inside its
    // departure callback: the callback only marks the cable gone.
    device_->WatchDeparture([this] {
        if (markUnplugged() && onUnplug_) onUnplug_();
    });
}

UsbBackend::~UsbBackend() {
    device_->StopWatchingDeparture();
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
        for (auto& request : inFlight_)
            if (request->submitted) device_->Cancel(*request->transfer);
        changed_.wait(lock, [&] { return inFlight_.empty() && jobs_.empty(); });
    }
    context_.InterruptEventHandler();
    eventThread_.join();
    for (int number : claimed_) device_->ReleaseInterface(number);
    device_.reset();
    IoDeleteDevice(pdo_);
    ksim::DeleteDriverObject(driver_);
}

UsbBackend& UsbBackend::backendOf(PDEVICE_OBJECT pdo) {
    return **static_cast<UsbBackend**>(pdo->DeviceExtension);
}

bool UsbBackend::Unplugged() {
    std::lock_guard lock(mutex_);
    return unplugged_;
}

std::string UsbBackend::LastFailure() {
    std::lock_guard lock(mutex_);
    return lastFailure_;
}

NTSTATUS UsbBackend::dispatchInternal(PDEVICE_OBJECT pdo, PIRP irp) {
    IoMarkIrpPending(irp);
    backendOf(pdo).accept(irp);
    return STATUS_PENDING;
}

void UsbBackend::accept(PIRP irp) {
    const ULONG code = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode;
    if (Unplugged()) {
        if (code == IOCTL_INTERNAL_USB_SUBMIT_URB && urbOf(irp) != nullptr && movesData(urbOf(irp)))
            transferLengthOf(urbOf(irp)) = 0;
        refuse(irp, deviceNotConnected);
    } else if (code == IOCTL_INTERNAL_USB_RESET_PORT) {
        queue([this, irp] { complete(irp, resetPort()); });
    } else if (code == IOCTL_INTERNAL_USB_SUBMIT_URB && urbOf(irp) != nullptr) {
        acceptUrb(irp, urbOf(irp));
    } else {
        refuse(irp, {STATUS_INVALID_DEVICE_REQUEST, USBD_STATUS_INVALID_PARAMETER});
    }
}

void UsbBackend::acceptUrb(PIRP irp, PURB urb) {
    const USHORT function = urb->UrbHeader.Function;
    if (IsControlFunction(function)) {
        startControl(irp, urb);
    } else if (function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER) {
        startPipeTransfer(irp, urb);
    } else if (function == URB_FUNCTION_SELECT_CONFIGURATION) {
        queue([this, irp, urb] { complete(irp, selectConfiguration(urb)); });
    } else if (function == URB_FUNCTION_RESET_PIPE) {
        queue([this, irp, urb] { complete(irp, resetPipe(urb)); });
    } else {
        refuse(irp, {STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_URB_FUNCTION});
    }
}

void UsbBackend::startControl(PIRP irp, PURB urb) {
    const std::optional<UsbSetup> setup = ControlSetupOf(*urb);
    if (!setup) {
        transferLengthOf(urb) = 0;
        refuse(irp, invalidRequest);
        return;
    }
    const bool in = IsInSetup(*setup);
    auto request = std::make_unique<Request>(Request{irp, urb, false, in, 0, nullptr});
    request->transfer =
        device_->AllocTransfer([this, raw = request.get()](UsbTransfer&) { transferDone(raw); });
    if (request->transfer == nullptr) {
        refuse(irp, ResultOfCall(UsbError::NoMem));
        return;
    }
    request->transfer->FillControl(
        *setup, movesData(urb) ? dataStageOf(urb, in) : std::vector<std::uint8_t>{});
    start(std::move(request));
}

void UsbBackend::startPipeTransfer(PIRP irp, PURB urb) {
    auto& t = urb->UrbBulkOrInterruptTransfer;
    std::optional<Pipe> pipe;
    {
        std::lock_guard lock(mutex_);
        pipe = pipes_.Find(t.PipeHandle);
    }
    const bool in = t.TransferFlags & USBD_TRANSFER_DIRECTION_IN;
    // The pipe decides the direction; a request that says otherwise is a fault of the caller.
    const bool usable = pipe && in == bool(pipe->endpoint & endpointDirectionIn) &&
                        (pipe->type == UsbdPipeTypeBulk || pipe->type == UsbdPipeTypeInterrupt) &&
                        t.TransferBufferLength <= ULONG(std::numeric_limits<int>::max()) &&
                        (t.TransferBufferLength == 0 || t.TransferBuffer != nullptr);
    if (!usable) {
        t.TransferBufferLength = 0;
        refuse(irp, pipe
                        ? invalidRequest
                        : RequestResult{STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PIPE_HANDLE});
        return;
    }
    auto request = std::make_unique<Request>(Request{irp, urb, true, in, pipe->endpoint, nullptr});
    request->transfer =
        device_->AllocTransfer([this, raw = request.get()](UsbTransfer&) { transferDone(raw); });
    if (request->transfer == nullptr) {
        t.TransferBufferLength = 0;
        refuse(irp, ResultOfCall(UsbError::NoMem));
        return;
    }
    if (pipe->type == UsbdPipeTypeBulk)
        request->transfer->FillBulk(pipe->endpoint, dataStageOf(urb, in));
    else
        request->transfer->FillInterrupt(pipe->endpoint, dataStageOf(urb, in));
    start(std::move(request));
}

// The cancel routine is set before the transfer is submitted; a cancellation that arrives
// before the submission is remembered in the request and carried out right after it.
void UsbBackend::start(std::unique_ptr<Request> request) {
    PIRP irp = request->irp;
    irp->Tail.Overlay.DriverContext[0] = request.get();
    IoSetCancelRoutine(irp, cancelTransfer);
    if (std::atomic_ref<BOOLEAN>(irp->Cancel).load() &&
        IoSetCancelRoutine(irp, nullptr) != nullptr) {
        transferLengthOf(request->urb) = 0;
        refuse(irp, ResultOfTransfer(TransferStatus::Cancelled));
        return;
    }
    UsbError error = UsbError::NoDevice;
    bool closed = false;
    {
        std::lock_guard lock(mutex_);
        closed = unplugged_ || stopping_;
        if (!closed) {
            Request& started = *request;
            inFlight_.push_back(std::move(request));
            error = device_->Submit(*started.transfer);
            if (error == UsbError::Success) {
                started.submitted = true;
                if (started.cancelRequested) device_->Cancel(*started.transfer);
                return;
            }
            request = std::move(inFlight_.back());
            inFlight_.pop_back();
        }
    }
    if (IoSetCancelRoutine(irp, nullptr) == nullptr) waitForCancelRoutine();
    if (error == UsbError::NoDevice && !closed) noteUnplugged();
    transferLengthOf(request->urb) = 0;
    refuse(irp, ResultOfCall(error));
}

VOID UsbBackend::cancelTransfer(PDEVICE_OBJECT pdo, PIRP irp) {
    UsbBackend& self = backendOf(pdo);
    auto* request = static_cast<Request*>(irp->Tail.Overlay.DriverContext[0]);
    {
        std::lock_guard lock(self.mutex_);
        request->cancelRequested = true;
        if (request->submitted) self.device_->Cancel(*request->transfer);
    }
    IoReleaseCancelSpinLock(irp->CancelIrql);
}

// Bulk and interrupt IN data that arrived before a cancel took effect are the device's and lost
// if the request fails (the driver above hands up only what a successful request brought): the
// request ends as a short transfer with them. A control transfer cut short did not happen.
TransferStatus UsbBackend::statusToReport(const Request& request, ULONG transferred) {
    const TransferStatus status = request.transfer->Status();
    if (status == TransferStatus::Cancelled && request.pipeTransfer && request.in &&
        transferred > 0)
        return TransferStatus::Completed;
    return status;
}

// On the event thread, once per submitted transfer.
void UsbBackend::transferDone(Request* done) {
    std::unique_ptr<Request> request;
    bool unplugged;
    {
        std::lock_guard lock(mutex_);
        auto found = std::find_if(inFlight_.begin(), inFlight_.end(),
                                  [&](const auto& candidate) { return candidate.get() == done; });
        request = std::move(*found);
        inFlight_.erase(found);
        unplugged = unplugged_;
    }
    const UsbTransfer& transfer = *request->transfer;
    PURB urb = request->urb;
    ULONG length = 0;
    if (movesData(urb)) {
        const std::span<const std::uint8_t> stage = transfer.DataStage();
        length = TransferredLength(transfer.ActualLength(), stage.size());
        if (request->in && length > 0) std::memcpy(transferBufferOf(urb), stage.data(), length);
        transferLengthOf(urb) = length;
    }
    const TransferStatus status = statusToReport(*request, length);
    if (status == TransferStatus::NoDevice) noteUnplugged();
    if (status == TransferStatus::Overflow && !unplugged) tellOverflow(*request);
    const bool failedByUnplug = unplugged && status != TransferStatus::Completed;
    const RequestResult result = failedByUnplug ? deviceNotConnected : ResultOfTransfer(status);

    if (IoSetCancelRoutine(request->irp, nullptr) == nullptr) waitForCancelRoutine();
    complete(request->irp, result);
    request.reset();  // frees the transfer, which the library allows inside its callback
    changed_.notify_all();
}

RequestResult UsbBackend::selectConfiguration(PURB urb) {
    cancelPipeTransfers();
    if (urb->UrbSelectConfiguration.ConfigurationDescriptor == nullptr) {
        // Unconfiguring only closes the pipes: the cable stays configured on the wire, so that
        // whichever program takes it next finds it usable.
        std::lock_guard lock(mutex_);
        pipes_.Clear();
        return requestSucceeded;
    }
    Selection selection;
    if (!NT_SUCCESS(ReadSelection(*urb, selection))) return invalidRequest;
    {
        std::lock_guard lock(mutex_);
        pipes_.Clear();
    }
    const RequestResult result = configure(selection);
    if (!NT_SUCCESS(result.status)) return result;
    std::lock_guard lock(mutex_);
    pipes_.Commit(*urb, selection);
    return result;
}

// Sets the configuration only when it is not the active one already (setting it again resets
// the device), then claims what the selection names and sets alternate settings other than 0.
RequestResult UsbBackend::configure(const Selection& selection) {
    int active = 0;
    if (const UsbError error = device_->GetConfiguration(active); error != UsbError::Success)
        return failedCall("reading the active configuration", -1, error);
    if (active != selection.configurationValue) {
        // With automatic detaching a released interface goes back to its kernel driver, and
        // the kernel refuses a configuration change while any interface has a driver: the
        // interfaces are released and the configuration set with it off.
        if (autoDetach_) device_->SetAutoDetachKernelDriver(false);
        for (int number : claimed_) device_->ReleaseInterface(number);
        claimed_.clear();
        const UsbError error = device_->SetConfiguration(selection.configurationValue);
        if (autoDetach_) device_->SetAutoDetachKernelDriver(true);
        if (error != UsbError::Success)
            return failedCall("setting configuration", selection.configurationValue, error);
    }
    for (const SelectedInterface& interface : selection.interfaces) {
        if (std::find(claimed_.begin(), claimed_.end(), interface.number) == claimed_.end()) {
            if (const UsbError error = device_->ClaimInterface(interface.number);
                error != UsbError::Success)
                return failedCall("claiming interface", interface.number, error);
            claimed_.push_back(interface.number);
        }
        if (interface.alternate == 0) continue;
        if (const UsbError error = device_->SetAltSetting(interface.number, interface.alternate);
            error != UsbError::Success)
            return failedCall("selecting an alternate setting of interface", interface.number,
                              error);
    }
    return requestSucceeded;
}

RequestResult UsbBackend::resetPipe(PURB urb) {
    std::optional<Pipe> pipe;
    {
        std::lock_guard lock(mutex_);
        pipe = pipes_.Find(urb->UrbPipeRequest.PipeHandle);
    }
    if (!pipe) return {STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PIPE_HANDLE};
    const UsbError error = device_->ClearHalt(pipe->endpoint);
    if (error != UsbError::Success)
        return failedCall("clearing the halt of endpoint", pipe->endpoint, error);
    return requestSucceeded;
}

// A reset gives up the claimed interfaces: the kernel flushes their endpoints and the library
// reports each transfer it did not cancel itself as NoDevice, which would read as an unplug.
// So everything still submitted is cancelled first (it ends as cancelled).
RequestResult UsbBackend::resetPort() {
    cancelSubmittedTransfers();
    const UsbError error = device_->ResetDevice();
    if (error == UsbError::Success) return requestSucceeded;
    // After a reset that changed its descriptors the cable has to be opened anew: for the
    // driver above it is gone.
    return failedCall("resetting the cable", -1,
                      error == UsbError::NotFound ? UsbError::NoDevice : error);
}

RequestResult UsbBackend::failedCall(const char* what, int number, UsbError error) {
    if (error == UsbError::NoDevice) noteUnplugged();
    // Appended piece by piece: GCC 12 at -O3 warns (wrongly) about " " + std::to_string(...).
    std::string text = what;
    if (number >= 0) text += ' ' + std::to_string(number);
    text += std::string(" failed: ") + UsbErrorName(error);
    if (error == UsbError::Busy)
        text +=
            " (another program or a kernel driver holds it; --detach-kernel-driver takes it "
            "from a kernel driver)";
    std::lock_guard lock(mutex_);
    lastFailure_ = std::move(text);
    return ResultOfCall(error);
}

// A change of configuration closes the pipes: their transfers end as cancelled.
void UsbBackend::cancelPipeTransfers() {
    std::lock_guard lock(mutex_);
    for (auto& request : inFlight_)
        if (request->pipeTransfer && request->submitted) device_->Cancel(*request->transfer);
}

void UsbBackend::cancelSubmittedTransfers() {
    std::lock_guard lock(mutex_);
    for (auto& request : inFlight_)
        if (request->submitted) device_->Cancel(*request->transfer);
}

// True for the one call that found the cable still there.
bool UsbBackend::markUnplugged() {
    std::lock_guard lock(mutex_);
    if (unplugged_) return false;
    unplugged_ = true;
    return true;
}

// Seen in a failed transfer or call (not in the departure callback): whatever is still in
// flight is cancelled so that it ends now rather than whenever the library notices.
void UsbBackend::noteUnplugged() {
    if (!markUnplugged()) return;
    cancelSubmittedTransfers();
    if (onUnplug_) onUnplug_();
}

void UsbBackend::tellProblem(std::string text) {
    {
        std::lock_guard lock(mutex_);
        lastFailure_ = text;
    }
    if (onProblem_) onProblem_(text);
}

// The device sent more than the transfer had room for (babble): its endpoint's packets are
// larger than what the driver reads, which only the sizes explain.
void UsbBackend::tellOverflow(const Request& request) {
    char endpoint[8];
    std::snprintf(endpoint, sizeof endpoint, "0x%02x", request.endpoint);
    std::string text = request.pipeTransfer ? std::string("endpoint ") + endpoint
                                            : std::string("a control request");
    text += " sent more than the " + std::to_string(request.transfer->DataStage().size());
    text += " bytes the transfer asked for (the library reported ";
    text += std::to_string(request.transfer->ActualLength()) +
            "); its packets are larger "
            "than the driver reads, so it is not the cable the driver expects";
    tellProblem(std::move(text));
}

void UsbBackend::queue(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    context_.InterruptEventHandler();
}

void UsbBackend::refuse(PIRP irp, RequestResult result) {
    queue([this, irp, result] { complete(irp, result); });
}

void UsbBackend::complete(PIRP irp, RequestResult result) {
    if (PURB urb = urbOf(irp);
        urb != nullptr &&
        IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode ==
            IOCTL_INTERNAL_USB_SUBMIT_URB)
        urb->UrbHeader.Status = result.usbd;
    irp->IoStatus = {result.status, 0};
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    KeLowerIrql(old);
}

// A library that keeps failing to handle events would make the loop spin: it is told once per
// run of failures and retried after a pause that doubles up to a second.
void UsbBackend::backOffAfter(UsbError error, std::chrono::milliseconds& pause) {
    if (pause.count() == 0) {
        tellProblem(std::string("handling the USB library's events failed: ") +
                    UsbErrorName(error) + "; retrying");
        pause = std::chrono::milliseconds(10);
    } else {
        pause = std::min(pause * 2, std::chrono::milliseconds(1000));
    }
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, pause, [&] { return stopping_; });
}

void UsbBackend::eventThreadMain() {
    std::chrono::milliseconds pause{0};
    for (;;) {
        if (const UsbError error = context_.HandleEvents(); error != UsbError::Success)
            backOffAfter(error, pause);
        else
            pause = std::chrono::milliseconds(0);
        std::unique_lock lock(mutex_);
        while (!jobs_.empty()) {
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
        changed_.notify_all();
        if (stopping_ && inFlight_.empty()) return;
    }
}

NTSTATUS UsbBackend::dispatchPnp(PDEVICE_OBJECT, PIRP irp) {
    NTSTATUS status = irp->IoStatus.Status;
    switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
        case IRP_MN_QUERY_CAPABILITIES:
            IoGetCurrentIrpStackLocation(irp)
                ->Parameters.DeviceCapabilities.Capabilities->DeviceState[PowerSystemWorking] =
                PowerDeviceD0;
            status = STATUS_SUCCESS;
            break;
        case IRP_MN_START_DEVICE:
        case IRP_MN_QUERY_STOP_DEVICE:
        case IRP_MN_STOP_DEVICE:
        case IRP_MN_QUERY_REMOVE_DEVICE:
        case IRP_MN_CANCEL_REMOVE_DEVICE:
        case IRP_MN_SURPRISE_REMOVAL:
        case IRP_MN_REMOVE_DEVICE:
            status = STATUS_SUCCESS;
            break;
        default:
            break;
    }
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS UsbBackend::dispatchPower(PDEVICE_OBJECT, PIRP irp) {
    PoStartNextPowerIrp(irp);
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}

NTSTATUS UsbBackend::dispatchUnchanged(PDEVICE_OBJECT, PIRP irp) {
    const NTSTATUS status = irp->IoStatus.Status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}
}  // namespace usbhost
