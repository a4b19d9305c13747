#include "driver/host/tests/RecordingUsbLink.h"

#include <algorithm>

namespace usbhost::testing {
class RecordingDevice : public UsbDeviceLink {
  public:
    explicit RecordingDevice(RecordingUsb& usb) : usb_(usb) {}
    ~RecordingDevice() override { usb_.call("close"); }

    UsbError ActiveInterfaces(std::vector<int>& numbers) override {
        const UsbError error = usb_.call("active-interfaces");
        std::lock_guard lock(usb_.mutex_);
        if (error == UsbError::Success) numbers = usb_.interfaces;
        return error;
    }
    UsbError GetConfiguration(int& value) override {
        const UsbError error = usb_.call("get-configuration");
        std::lock_guard lock(usb_.mutex_);
        if (error == UsbError::Success) value = usb_.configuration;
        return error;
    }
    UsbError SetConfiguration(int value) override {
        const UsbError error = usb_.call("set-configuration " + std::to_string(value));
        std::lock_guard lock(usb_.mutex_);
        if (error == UsbError::Success) usb_.configuration = value;
        return error;
    }
    UsbError SetAutoDetachKernelDriver(bool enable) override {
        return usb_.call(enable ? "auto-detach on" : "auto-detach off");
    }
    UsbError ClaimInterface(int number) override {
        return usb_.call("claim " + std::to_string(number));
    }
    UsbError ReleaseInterface(int number) override {
        return usb_.call("release " + std::to_string(number));
    }
    UsbError SetAltSetting(int interface, int alternate) override {
        return usb_.call("alt " + std::to_string(interface) + " " + std::to_string(alternate));
    }
    UsbError ClearHalt(std::uint8_t endpoint) override {
        return usb_.call("clear-halt " + std::to_string(endpoint));
    }
    UsbError ResetDevice() override { return usb_.call("reset"); }

    std::unique_ptr<UsbTransfer> AllocTransfer(UsbTransfer::Callback callback) override {
        if (usb_.call("alloc", false) != UsbError::Success) return nullptr;
        return std::make_unique<RecordingTransfer>(usb_, std::move(callback));
    }
    UsbError Submit(UsbTransfer& transfer) override {
        return usb_.submit(static_cast<RecordingTransfer&>(transfer));
    }
    UsbError Cancel(UsbTransfer& transfer) override {
        return usb_.cancel(static_cast<RecordingTransfer&>(transfer));
    }
    bool WatchDeparture(std::function<void()> departed) override {
        std::lock_guard lock(usb_.mutex_);
        if (!usb_.hotplug) return false;
        usb_.departed_ = std::move(departed);
        return true;
    }
    void StopWatchingDeparture() override {
        std::lock_guard lock(usb_.mutex_);
        usb_.departed_ = nullptr;
    }

  private:
    RecordingUsb& usb_;
};

RecordingTransfer::RecordingTransfer(RecordingUsb& usb, Callback callback)
    : usb_(usb), callback_(std::move(callback)) {
    std::lock_guard lock(usb_.mutex_);
    ++usb_.liveTransfers_;
}

RecordingTransfer::~RecordingTransfer() {
    std::lock_guard lock(usb_.mutex_);
    --usb_.liveTransfers_;
}

void RecordingTransfer::FillControl(const UsbSetup& setup, std::vector<std::uint8_t> data) {
    type_ = TransferType::Control;
    endpoint_ = 0;
    setup_ = setup;
    buffer_ = std::move(data);
    buffer_.resize(setup.length);
}

void RecordingTransfer::FillBulk(std::uint8_t endpoint, std::vector<std::uint8_t> data) {
    type_ = TransferType::Bulk;
    endpoint_ = endpoint;
    buffer_ = std::move(data);
}

void RecordingTransfer::FillInterrupt(std::uint8_t endpoint, std::vector<std::uint8_t> data) {
    type_ = TransferType::Interrupt;
    endpoint_ = endpoint;
    buffer_ = std::move(data);
}

UsbError RecordingUsb::ListDevices(std::vector<UsbDeviceInfo>& list) {
    const UsbError error = call("list");
    std::lock_guard lock(mutex_);
    if (error == UsbError::Success) list = devices;
    return error;
}

UsbError RecordingUsb::Open(std::uint8_t bus, std::uint8_t address,
                            std::unique_ptr<UsbDeviceLink>& device) {
    if (const UsbError error = call("open"); error != UsbError::Success) return error;
    {
        std::lock_guard lock(mutex_);
        if (auto found = openErrors.find({bus, address}); found != openErrors.end())
            return found->second;
    }
    device = std::make_unique<RecordingDevice>(*this);
    return UsbError::Success;
}

void RecordingUsb::HandleEvents() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return (!events_.empty() && !paused_) || interrupted_; });
    interrupted_ = false;
    if (paused_) return;
    std::deque<std::function<void()>> batch;
    batch.swap(events_);
    lock.unlock();
    for (auto& event : batch) event();
}

void RecordingUsb::InterruptEventHandler() {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
    changed_.notify_all();
}

void RecordingUsb::PauseEvents() {
    std::lock_guard lock(mutex_);
    paused_ = true;
}

void RecordingUsb::ResumeEvents() {
    std::lock_guard lock(mutex_);
    paused_ = false;
    changed_.notify_all();
}

void RecordingUsb::FailCall(const std::string& name, UsbError error) {
    std::lock_guard lock(mutex_);
    failures_[name] = error;
}

void RecordingUsb::SetResponder(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

std::vector<std::string> RecordingUsb::Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<Submission> RecordingUsb::Submissions() {
    std::lock_guard lock(mutex_);
    return submissions_;
}

std::vector<RecordingTransfer*> RecordingUsb::InFlight() {
    std::lock_guard lock(mutex_);
    return inFlight_;
}

int RecordingUsb::LiveTransfers() {
    std::lock_guard lock(mutex_);
    return liveTransfers_;
}

bool RecordingUsb::WaitForInFlight(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return inFlight_.size() == count; });
}

UsbError RecordingUsb::call(const std::string& name, bool recorded) {
    std::lock_guard lock(mutex_);
    if (recorded) calls_.push_back(name);
    // Allocation and closing never touch the device.
    if (gone_ && name != "close" && name != "alloc") return UsbError::NoDevice;
    const auto failure = failures_.find(name);
    return failure == failures_.end() ? UsbError::Success : failure->second;
}

void RecordingUsb::deliver(std::function<void()> event) {
    events_.push_back(std::move(event));
    changed_.notify_all();
}

// Called with the lock held; the transfer must be in flight.
void RecordingUsb::finish(RecordingTransfer* transfer, TransferStatus status, int actual) {
    std::erase(inFlight_, transfer);
    transfer->status_ = status;
    transfer->actual_ = actual;
    deliver([transfer] { transfer->callback_(*transfer); });
}

bool RecordingUsb::Complete(RecordingTransfer* transfer, TransferStatus status,
                            std::vector<std::uint8_t> received, std::optional<int> actual) {
    std::lock_guard lock(mutex_);
    if (std::find(inFlight_.begin(), inFlight_.end(), transfer) == inFlight_.end()) return false;
    std::copy_n(received.begin(), std::min(received.size(), transfer->buffer_.size()),
                transfer->buffer_.begin());
    finish(transfer, status, actual.value_or(int(received.size())));
    return true;
}

void RecordingUsb::Depart() {
    std::lock_guard lock(mutex_);
    gone_ = true;
    if (departed_) deliver(departed_);
    for (RecordingTransfer* transfer : std::vector(inFlight_))
        finish(transfer, TransferStatus::NoDevice, 0);
}

UsbError RecordingUsb::submit(RecordingTransfer& transfer) {
    if (const UsbError error = call("submit", false); error != UsbError::Success) return error;
    Responder responder;
    {
        std::lock_guard lock(mutex_);
        submissions_.push_back(transfer.Describe());
        inFlight_.push_back(&transfer);
        changed_.notify_all();
        responder = responder_;
    }
    if (responder) responder(*this, transfer);
    return UsbError::Success;
}

UsbError RecordingUsb::cancel(RecordingTransfer& transfer) {
    std::lock_guard lock(mutex_);
    calls_.push_back("cancel");
    if (std::find(inFlight_.begin(), inFlight_.end(), &transfer) == inFlight_.end())
        return UsbError::NotFound;
    finish(&transfer, TransferStatus::Cancelled, 0);
    return UsbError::Success;
}
}  // namespace usbhost::testing
