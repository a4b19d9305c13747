/*
 * Plays the USB library for the backend's tests, with the shared state kept in RecordingUsb behind
 * mutex_. Device calls pass through call(), which checks the calling context, records the name and
 * returns a scripted failure if there is one. A submitted transfer joins inFlight_; finish() takes
 * it out, records its Ending and queues an event. HandleEvents takes the queued events as a batch
 * and runs them with the lock released, because callbacks call back in here and lock again. The
 * device and its transfers hold plain references, so the RecordingUsb has to outlive both.
 */
#include "driver/host/tests/RecordingUsbLink.h"

#include <algorithm>

namespace usbhost {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TransferStatus. The table is indexed by the enumerator's number: its seven entries must follow
// the order in which the enumerators are declared.
void PrintTo(TransferStatus status, std::ostream* out) {
    constexpr const char* names[] = {"completed", "error",     "timed out", "cancelled",
                                     "stall",     "no device", "overflow"};
    *out << names[int(status)];
}
}  // namespace usbhost

namespace usbhost::testing {
// Holds no state of its own: it turns the device interface into named calls on the RecordingUsb,
// as whose friend it reaches the private members.
class RecordingDevice : public UsbDeviceLink {
  public:
    explicit RecordingDevice(RecordingUsb& usb) : usb_(usb) {}
    ~RecordingDevice() override {
        // The check for transfers in flight comes before "close" is recorded. Both functions take
        // the lock themselves, so it must not be held here.
        usb_.closing();
        usb_.call("close");
    }

    UsbError ActiveInterfaces(std::vector<int>& numbers) override {
        const UsbError error = usb_.call("active-interfaces");
        // call() has already released the mutex, which is not recursive, so it is taken a second
        // time to read the set-up. On failure the caller's variable keeps its value.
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
    UsbError SetConfiguration(int value) override { return usb_.setConfiguration(value); }
    UsbError SetAutoDetachKernelDriver(bool enable) override {
        const UsbError error = usb_.call(enable ? "auto-detach on" : "auto-detach off");
        std::lock_guard lock(usb_.mutex_);
        // claim() and release() read this flag, so it changes only when the switch succeeded.
        if (error == UsbError::Success) usb_.autoDetach_ = enable;
        return error;
    }
    UsbError ClaimInterface(int number) override { return usb_.claim(number); }
    UsbError ReleaseInterface(int number) override { return usb_.release(number); }
    UsbError SetAltSetting(int interface, int alternate) override {
        // The arguments become part of the recorded name: interface 0 with alternate 1 gives "alt
        // 0 1", which is also the name to pass to FailCall.
        return usb_.call("alt " + std::to_string(interface) + " " + std::to_string(alternate));
    }
    UsbError ClearHalt(std::uint8_t endpoint) override {
        // The endpoint is written in decimal: 0x83 is recorded as "clear-halt 131".
        return usb_.call("clear-halt " + std::to_string(endpoint));
    }
    UsbError ResetDevice() override { return usb_.reset(); }

    std::unique_ptr<UsbTransfer> AllocTransfer(UsbTransfer::Callback callback) override {
        // Allocation is left out of Calls(), so expected call sequences need not list it. Whatever
        // error was scripted for "alloc", the caller sees just a null pointer.
        if (usb_.call("alloc", false) != UsbError::Success) return nullptr;
        return std::make_unique<RecordingTransfer>(usb_, std::move(callback));
    }
    UsbError Submit(UsbTransfer& transfer) override {
        // The downcast holds because AllocTransfer hands out RecordingTransfer objects and nothing
        // else.
        return usb_.submit(static_cast<RecordingTransfer&>(transfer));
    }
    UsbError Cancel(UsbTransfer& transfer) override {
        return usb_.cancel(static_cast<RecordingTransfer&>(transfer));
    }
    bool WatchDeparture(std::function<void()> departed) override {
        std::lock_guard lock(usb_.mutex_);
        // Without hot-plug support the backend is told so and has to learn of a departure from
        // failing calls and transfers. Watching does not pass through call(), so it is neither
        // recorded nor made to fail by FailCall.
        if (!usb_.hotplug) return false;
        usb_.departed_ = std::move(departed);
        return true;
    }
    void StopWatchingDeparture() override {
        std::lock_guard lock(usb_.mutex_);
        // Stops later departures from being reported. One that is already queued carries its own
        // copy of the callback and still runs.
        usb_.departed_ = nullptr;
    }

  private:
    RecordingUsb& usb_;
};

const char* CancelModeName(CancelMode mode) {
    // There is no default label, so a compiler can warn when a new mode lacks a name; the return
    // after the switch serves values outside the enumeration.
    switch (mode) {
        case CancelMode::Immediate:
            return "ImmediateCancel";
        case CancelMode::MarkThenCompleted:
            return "CancelMarksLateCompletionWithData";
        case CancelMode::MarkThenCancelledPart:
            return "CancelMarksLateCancelWithPartialLength";
        case CancelMode::MarkThenAlternating:
            return "CancelMarksLateEndingsAlternating";
    }
    return "unknown";
}

RecordingTransfer::RecordingTransfer(RecordingUsb& usb, Callback callback)
    : usb_(usb), callback_(std::move(callback)) {
    std::lock_guard lock(usb_.mutex_);
    // Counted here and taken back in the destructor, so LiveTransfers() shows a test whether a
    // transfer was leaked.
    ++usb_.liveTransfers_;
}

RecordingTransfer::~RecordingTransfer() {
    std::lock_guard lock(usb_.mutex_);
    --usb_.liveTransfers_;
    // pending_ is set by submit() and cleared just before the callback runs, so freeing the
    // transfer from within its own callback is no violation.
    if (pending_) usb_.violation("a transfer was freed between its submission and its callback");
}

void RecordingTransfer::FillControl(const UsbSetup& setup, std::vector<std::uint8_t> data) {
    type_ = TransferType::Control;
    endpoint_ = 0;
    setup_ = setup;
    buffer_ = std::move(data);
    // The data stage takes the length the setup packet names: an IN request of 18 bytes without
    // data gets 18 zero bytes for the reply to land in, and longer data is cut.
    buffer_.resize(setup.length);
}

void RecordingTransfer::FillBulk(std::uint8_t endpoint, std::vector<std::uint8_t> data) {
    type_ = TransferType::Bulk;
    endpoint_ = endpoint;
    // The size of the data is the length of the transfer; an IN transfer is given a buffer as
    // large as what it asks for.
    buffer_ = std::move(data);
}

void RecordingTransfer::FillInterrupt(std::uint8_t endpoint, std::vector<std::uint8_t> data) {
    type_ = TransferType::Interrupt;
    endpoint_ = endpoint;
    buffer_ = std::move(data);
}

bool RecordingTransfer::in() const {
    // A control transfer carries its direction in the request type, since its endpoint is 0: 0xA1
    // is IN and 0x21 is OUT. Other transfers carry it in the endpoint address, as 0x83 does for
    // IN.
    const std::uint8_t address = type_ == TransferType::Control ? setup_.requestType : endpoint_;
    return address & endpointDirectionIn;
}

UsbError RecordingUsb::ListDevices(std::vector<UsbDeviceInfo>& list) {
    const UsbError error = call("list");
    std::lock_guard lock(mutex_);
    if (error == UsbError::Success) list = devices;
    return error;
}

UsbError RecordingUsb::Open(std::uint8_t bus, std::uint8_t address,
                            std::unique_ptr<UsbDeviceLink>& device) {
    // Two scripts can refuse an open: FailCall("open") for every device, checked first, and
    // openErrors for one bus and address. Either way `device` is left as it was.
    if (const UsbError error = call("open"); error != UsbError::Success) return error;
    {
        std::lock_guard lock(mutex_);
        if (auto found = openErrors.find({bus, address}); found != openErrors.end())
            return found->second;
    }
    device = std::make_unique<RecordingDevice>(*this);
    return UsbError::Success;
}

// Which callback the event thread is running: the library allows different calls in each.
thread_local const char* runningCallback = nullptr;

UsbError RecordingUsb::HandleEvents() {
    std::unique_lock lock(mutex_);
    if (const auto failure = failures_.find("handle-events"); failure != failures_.end()) {
        // A failing round returns at once instead of waiting, and notes the time, so a test can
        // measure how long the backend pauses between its tries.
        failedEventHandling_.push_back(std::chrono::steady_clock::now());
        return failure->second;
    }
    // An interrupt ends the wait even while events are paused or none are queued, which lets the
    // event thread be stopped in either state.
    changed_.wait(lock, [&] { return (!events_.empty() && !paused_) || interrupted_; });
    // The interrupt is used up by one round. One that came before the wait began is still set, so
    // that round returns without blocking.
    interrupted_ = false;
    // Woken by an interrupt during a pause: the events stay queued for a round after ResumeEvents.
    if (paused_) return UsbError::Success;
    std::deque<std::function<void()>> batch;
    // Events queued by the callbacks of this batch go into the emptied queue and run in a later
    // round.
    batch.swap(events_);
    lock.unlock();
    for (auto& event : batch) event();
    return UsbError::Success;
}

void RecordingUsb::InterruptEventHandler() {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
    changed_.notify_all();
}

void RecordingUsb::PauseEvents() {
    std::lock_guard lock(mutex_);
    // Nobody needs waking, since a pause only makes the wait stricter. A batch HandleEvents has
    // already taken still runs to its end.
    paused_ = true;
}

void RecordingUsb::ResumeEvents() {
    std::lock_guard lock(mutex_);
    paused_ = false;
    changed_.notify_all();
}

void RecordingUsb::FailCall(const std::string& name, UsbError error) {
    std::lock_guard lock(mutex_);
    // The name is matched whole, arguments included: failing "claim 1" leaves "claim 0" alone. A
    // second call for the same name replaces the error.
    failures_[name] = error;
}

void RecordingUsb::SetResponder(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

void RecordingUsb::SetCancelMode(CancelMode mode) {
    std::lock_guard lock(mutex_);
    cancelMode_ = mode;
}

std::vector<std::string> RecordingUsb::Calls() {
    std::lock_guard lock(mutex_);
    // The accessors return copies made under the lock, so a test can go through them while the
    // backend's threads go on recording.
    return calls_;
}

std::vector<Submission> RecordingUsb::Submissions() {
    std::lock_guard lock(mutex_);
    return submissions_;
}

std::vector<RecordingTransfer*> RecordingUsb::InFlight() {
    std::lock_guard lock(mutex_);
    // The pointers are borrowed: once a transfer has ended, its callback may free it.
    return inFlight_;
}

std::vector<Ending> RecordingUsb::Endings() {
    std::lock_guard lock(mutex_);
    return endings_;
}

int RecordingUsb::LiveTransfers() {
    std::lock_guard lock(mutex_);
    return liveTransfers_;
}

std::vector<std::string> RecordingUsb::Violations() {
    std::lock_guard lock(mutex_);
    return violations_;
}

std::vector<std::chrono::steady_clock::time_point> RecordingUsb::FailedEventHandling() {
    std::lock_guard lock(mutex_);
    return failedEventHandling_;
}

void RecordingUsb::violation(std::string what) { violations_.push_back(std::move(what)); }

// With the lock held. Inside the departure callback nothing may be called; inside a transfer
// callback only what does not wait (submitting, cancelling, allocating).
void RecordingUsb::checkCallContext(const std::string& name) {
    // The marker is thread-local, so calls made by other threads while a callback runs are not
    // held against them.
    if (runningCallback == nullptr) return;
    const bool asynchronous = name == "submit" || name == "cancel" || name == "alloc";
    if (std::string(runningCallback) == "departure")
        violation("'" + name + "' called inside the departure callback");
    else if (!asynchronous)
        violation("synchronous '" + name + "' called inside a transfer callback");
}

void RecordingUsb::closing() {
    std::lock_guard lock(mutex_);
    if (!inFlight_.empty())
        violation("the device was closed with " + std::to_string(inFlight_.size()) +
                  " transfers in flight");
}

// The kernel gives up the claimed interfaces and flushes their endpoints: the library ends every
// transfer it did not cancel itself with NoDevice.
UsbError RecordingUsb::reset() {
    const UsbError error = call("reset");
    std::lock_guard lock(mutex_);
    // False takes in control transfers too, since a reset ends those as well as the ones on pipes.
    if (error == UsbError::Success) endInFlight(TransferStatus::NoDevice, false);
    return error;
}

UsbError RecordingUsb::claim(int number) {
    const UsbError error = call("claim " + std::to_string(number));
    std::lock_guard lock(mutex_);
    if (error != UsbError::Success || !kernelDrivers.contains(number)) return error;
    // The attempt is recorded even when the interface is refused because a kernel driver holds it
    // and automatic detaching is off.
    if (!autoDetach_) return UsbError::Busy;
    kernelDrivers.erase(number);
    // Remembers that this interface had a kernel driver, so release() gives a driver back only
    // where one was taken.
    detached_.insert(number);
    return error;
}

// Releasing flushes the interface's endpoints; with automatic detaching the kernel driver
// taken from it gets it back.
UsbError RecordingUsb::release(int number) {
    const UsbError error = call("release " + std::to_string(number));
    std::lock_guard lock(mutex_);
    if (error != UsbError::Success) return error;
    // The flush reaches the pipe transfers of the whole device, whichever interface is released;
    // control transfers stay in flight.
    endInFlight(TransferStatus::Error, true);
    // The flag counts at the time of the release: with detaching switched off first, the driver
    // stays away and a configuration change can follow.
    if (autoDetach_ && detached_.erase(number) > 0) kernelDrivers.insert(number);
    return error;
}

UsbError RecordingUsb::setConfiguration(int value) {
    const UsbError error = call("set-configuration " + std::to_string(value));
    std::lock_guard lock(mutex_);
    if (error != UsbError::Success) return error;
    if (!kernelDrivers.empty()) return UsbError::Busy;
    configuration = value;
    return error;
}

// With the lock held. On a flush a transfer whose cancellation was asked for ends as that cancel
// decided: the library reports it as cancelled (or completed), not with the flush's status. On
// a departure everything ends with NoDevice.
void RecordingUsb::endInFlight(TransferStatus status, bool pipesOnly) {
    // Goes over a copy, because finish() erases from inFlight_ and would invalidate the iterators.
    for (RecordingTransfer* transfer : std::vector(inFlight_)) {
        if (pipesOnly && transfer->type_ == TransferType::Control) continue;
        if (transfer->cancelEnding_ && !gone_)
            endAsMarked(transfer);
        else
            finish(transfer, status, 0);
    }
}

// With the lock held. The bytes that had moved when the cancel took effect: for IN they land
// in the buffer (a pattern that tells submissions apart), for OUT only the count is reported.
void RecordingUsb::endAsMarked(RecordingTransfer* transfer) {
    const TransferStatus status = *transfer->cancelEnding_;
    const std::size_t size = transfer->buffer_.size();
    const bool completed = status == TransferStatus::Completed;
    // Of 10 bytes, a cancelled transfer moved 10 / 2 = 5, a completed OUT all 10 and a completed
    // IN 10 - 10 / 4 = 8, so a completed read may still be short.
    std::size_t moved = completed ? size : size / 2;
    if (transfer->in()) {
        if (completed) moved = size - size / 4;
        for (std::size_t i = 0; i < moved; ++i)
            transfer->buffer_[i] = std::uint8_t(transfer->submission_ * 16 + i + 1);
    }
    finish(transfer, status, int(moved), true);
}

// With the lock held.
TransferStatus RecordingUsb::nextCancelEnding() {
    switch (cancelMode_) {
        case CancelMode::MarkThenCompleted:
            return TransferStatus::Completed;
        case CancelMode::MarkThenCancelledPart:
            return TransferStatus::Cancelled;
        // Stands for the alternating mode, as cancel() handles Immediate before asking. The count
        // starts at 0, so the first marked cancel completes, the second is cancelled.
        default:
            return markedCancels_++ % 2 == 0 ? TransferStatus::Completed
                                             : TransferStatus::Cancelled;
    }
}

bool RecordingUsb::WaitForInFlight(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // Waits for exactly this count, not for at least as many, and returns false when the limit
    // passes. Submitting and finishing both notify changed_.
    return changed_.wait_for(lock, limit, [&] { return inFlight_.size() == count; });
}

UsbError RecordingUsb::call(const std::string& name, bool recorded) {
    std::lock_guard lock(mutex_);
    checkCallContext(name);
    // Recorded before the outcome is known, so refused calls show up in Calls() too.
    if (recorded) calls_.push_back(name);
    // Allocation and closing never touch the device.
    if (gone_ && name != "close" && name != "alloc") return UsbError::NoDevice;
    // Looked up after the departure check: once the device is gone, NoDevice wins over a scripted
    // error.
    const auto failure = failures_.find(name);
    return failure == failures_.end() ? UsbError::Success : failure->second;
}

void RecordingUsb::deliver(std::function<void()> event) {
    events_.push_back(std::move(event));
    // Wakes all waiters because the event thread and a test in WaitForInFlight share this
    // condition variable with different conditions.
    changed_.notify_all();
}

// Called with the lock held; the transfer must be in flight.
void RecordingUsb::finish(RecordingTransfer* transfer, TransferStatus status, int actual,
                          bool endedByCancel) {
    // Out of the list before its callback has run: a cancel arriving in between finds nothing and
    // gets NotFound.
    std::erase(inFlight_, transfer);
    transfer->status_ = status;
    transfer->actual_ = actual;
    // Bounds the reported count for the snapshot: 100 for an 8-byte buffer gives 8, -5 gives 0,
    // and an OUT transfer has no arrived bytes.
    const std::size_t landed =
        transfer->in() ? std::min(std::size_t(std::max(actual, 0)), transfer->buffer_.size()) : 0;
    // The bytes are copied now, because the transfer may be freed by its callback.
    endings_.push_back({transfer->submission_, status, actual,
                        std::vector(transfer->buffer_.begin(), transfer->buffer_.begin() + landed),
                        transfer->cancelEnding_.has_value() || endedByCancel, endedByCancel});
    deliver([this, transfer] {
        {
            // The lock covers just the flag. The callback runs without it, since it may submit,
            // cancel or free the transfer, and each of these locks the mutex.
            std::lock_guard lock(mutex_);
            if (!transfer->pending_) violation("a second callback for one transfer");
            transfer->pending_ = false;
        }
        runningCallback = "transfer";
        transfer->callback_(*transfer);  // may free the transfer, as the library allows
        runningCallback = nullptr;
    });
}

bool RecordingUsb::Complete(RecordingTransfer* transfer, TransferStatus status,
                            std::vector<std::uint8_t> received, std::optional<int> actual) {
    std::lock_guard lock(mutex_);
    // The pointer is looked up before it is used, so a transfer that has ended in the meantime
    // yields false.
    if (std::find(inFlight_.begin(), inFlight_.end(), transfer) == inFlight_.end()) return false;
    std::copy_n(received.begin(), std::min(received.size(), transfer->buffer_.size()),
                transfer->buffer_.begin());
    finish(transfer, status, actual.value_or(int(received.size())));
    return true;
}

// In the kernel's order: the transfers fail first (NoDevice), the departure is told after.
void RecordingUsb::Depart(DepartureOrder order) {
    std::lock_guard lock(mutex_);
    // Set before any transfer ends, so that endInFlight passes over marked cancels and reports
    // NoDevice.
    gone_ = true;
    if (order == DepartureOrder::TransfersFirst) endInFlight(TransferStatus::NoDevice, false);
    if (departed_) {
        // The callback is copied into the event, and the place in the queue relative to the
        // transfers' events decides which the backend hears first.
        deliver([departed = departed_] {
            runningCallback = "departure";
            departed();
            runningCallback = nullptr;
        });
    }
    if (order == DepartureOrder::DepartureFirst) endInFlight(TransferStatus::NoDevice, false);
}

UsbError RecordingUsb::submit(RecordingTransfer& transfer) {
    // A refused submission is not recorded and gets no callback; the caller still has to deal with
    // the transfer.
    if (const UsbError error = call("submit", false); error != UsbError::Success) return error;
    Responder responder;
    {
        std::lock_guard lock(mutex_);
        transfer.submission_ = submissions_.size();
        // Drops the mark an earlier submission of the same object may have left.
        transfer.cancelEnding_.reset();
        submissions_.push_back(transfer.Describe());
        inFlight_.push_back(&transfer);
        transfer.pending_ = true;
        changed_.notify_all();
        responder = responder_;
    }
    // Called from a copy with the lock released, since a responder typically ends the transfer
    // through Complete, which locks.
    if (responder) responder(*this, transfer);
    return UsbError::Success;
}

// A transfer already ended, or already being cancelled, is not found. One that is only marked
// ends on a later round of event handling unless the device, a flush or a departure ends it
// first; the event carries its submission, since by then its memory may hold another transfer.
UsbError RecordingUsb::cancel(RecordingTransfer& transfer) {
    std::lock_guard lock(mutex_);
    // Cancelling bypasses call(), so neither FailCall nor a departed device changes its result:
    // what counts is whether the transfer is in flight and unmarked.
    checkCallContext("cancel");
    calls_.push_back("cancel");
    if (std::find(inFlight_.begin(), inFlight_.end(), &transfer) == inFlight_.end() ||
        transfer.cancelEnding_)
        return UsbError::NotFound;
    if (cancelMode_ == CancelMode::Immediate) {
        finish(&transfer, TransferStatus::Cancelled, 0, true);
        return UsbError::Success;
    }
    transfer.cancelEnding_ = nextCancelEnding();
    deliver([this, marked = &transfer, submission = transfer.submission_] {
        std::lock_guard lock(mutex_);
        if (std::find(inFlight_.begin(), inFlight_.end(), marked) != inFlight_.end() &&
            marked->submission_ == submission)
            endAsMarked(marked);
    });
    return UsbError::Success;
}
}  // namespace usbhost::testing
