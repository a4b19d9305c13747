// A stand-in for the USB library at the backend's boundary: it records every call and every
// submitted transfer, and a test decides how each transfer ends. Callbacks and departures are
// delivered from HandleEvents, that is, on the backend's event thread, as the library does.
// It keeps the library's contract as a Linux kernel enforces it: a departure ends the transfers
// in flight with NoDevice before the departure callback runs; a reset ends those not cancelled
// with NoDevice; a released interface goes back to its kernel driver when detaching is
// automatic, and a configuration change is refused while a kernel driver holds an interface.
// What the library forbids is recorded as a violation (Violations()): any call inside the
// departure callback, a synchronous call inside a transfer callback, a transfer freed between
// its submission and its callback, closing with transfers in flight, a second callback.
// A cancel either ends the transfer at once or, as the kernel does it, only marks it: the call
// succeeds and the transfer ends on a later round of event handling, completed or cancelled with
// what had moved by then (CancelMode).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "driver/host/UsbLink.h"

namespace usbhost {
// For test messages.
void PrintTo(TransferStatus status, std::ostream* out);
}  // namespace usbhost

namespace usbhost::testing {
struct Submission {
    TransferType type;
    std::uint8_t endpoint;
    UsbSetup setup;
    std::vector<std::uint8_t> data;  // the data stage as submitted
};

// How a cancel ends a transfer in flight.
enum class CancelMode {
    Immediate,              // at once, as cancelled with nothing moved
    MarkThenCompleted,      // later, as completed: the data had arrived (IN: some, OUT: all)
    MarkThenCancelledPart,  // later, as cancelled with part of the data moved
    MarkThenAlternating,    // later, completed and cancelled by turns, completed first
};
const char* CancelModeName(CancelMode mode);

// How a transfer ended, as reported to its callback.
struct Ending {
    std::size_t submission;  // its index in Submissions()
    TransferStatus status;
    int actual;
    std::vector<std::uint8_t> arrived;  // IN: the bytes in its buffer up to the reported count
    bool cancelAsked;
    bool endedByCancel;  // the end a cancel decided, not the device's or the kernel's
};

class RecordingUsb;

class RecordingTransfer : public UsbTransfer {
  public:
    RecordingTransfer(RecordingUsb& usb, Callback callback);
    ~RecordingTransfer() override;
    RecordingTransfer(const RecordingTransfer&) = delete;
    RecordingTransfer& operator=(const RecordingTransfer&) = delete;

    void FillControl(const UsbSetup& setup, std::vector<std::uint8_t> data) override;
    void FillBulk(std::uint8_t endpoint, std::vector<std::uint8_t> data) override;
    void FillInterrupt(std::uint8_t endpoint, std::vector<std::uint8_t> data) override;
    TransferStatus Status() const override { return status_; }
    int ActualLength() const override { return actual_; }
    std::span<const std::uint8_t> DataStage() const override { return buffer_; }

    Submission Describe() const { return {type_, endpoint_, setup_, buffer_}; }

  private:
    friend class RecordingUsb;
    bool in() const;
    RecordingUsb& usb_;
    Callback callback_;
    TransferType type_ = TransferType::Control;
    std::uint8_t endpoint_ = 0;
    UsbSetup setup_{};
    std::vector<std::uint8_t> buffer_;
    TransferStatus status_ = TransferStatus::Error;
    int actual_ = 0;
    bool pending_ = false;  // submitted, callback not run yet
    std::size_t submission_ = 0;
    std::optional<TransferStatus> cancelEnding_;  // set by a cancel that only marks
};

class RecordingUsb : public UsbContextLink {
  public:
    using Responder = std::function<void(RecordingUsb& usb, RecordingTransfer& transfer)>;

    // The context.
    UsbError ListDevices(std::vector<UsbDeviceInfo>& devices) override;
    UsbError Open(std::uint8_t bus, std::uint8_t address,
                  std::unique_ptr<UsbDeviceLink>& device) override;
    UsbError HandleEvents() override;
    void InterruptEventHandler() override;

    // Set-up, before the device is used.
    std::vector<UsbDeviceInfo> devices;
    std::map<std::pair<int, int>, UsbError> openErrors;  // by bus and address
    int configuration = 1;
    std::vector<int> interfaces{0};
    bool hotplug = true;
    std::set<int> kernelDrivers;  // interfaces a kernel driver is bound to
    // Makes the named call ("claim 1", "set-configuration 2", "submit", "alloc", ...) fail
    // from now on; "handle-events" makes event handling fail.
    void FailCall(const std::string& call, UsbError error);
    // Called for each submission after it is recorded, to end it at once (as a device would).
    void SetResponder(Responder responder);
    void SetCancelMode(CancelMode mode);

    // What happened.
    std::vector<std::string> Calls();
    std::vector<Submission> Submissions();
    std::vector<RecordingTransfer*> InFlight();
    std::vector<Ending> Endings();
    int LiveTransfers();
    // What the backend did that the library forbids.
    std::vector<std::string> Violations();
    // When event handling was asked for while it failed.
    std::vector<std::chrono::steady_clock::time_point> FailedEventHandling();
    bool WaitForInFlight(std::size_t count,
                         std::chrono::milliseconds limit = std::chrono::seconds(5));

    // Ends a transfer in flight: `received` lands in its buffer (at most the buffer's size),
    // and the library reports `actual` (default: the bytes received). False if it was not in
    // flight any more.
    bool Complete(RecordingTransfer* transfer, TransferStatus status,
                  std::vector<std::uint8_t> received = {}, std::optional<int> actual = {});
    // Holds back callbacks and departures until ResumeEvents, so that a test can act between
    // the end of a transfer and its report.
    void PauseEvents();
    void ResumeEvents();
    // The device leaves: every later call fails with NoDevice, every transfer in flight ends
    // with NoDevice and the departure is reported (when watched), in the kernel's order; or the
    // departure first, as when the hot-plug monitor hears of it before the device's own error.
    enum class DepartureOrder { TransfersFirst, DepartureFirst };
    void Depart(DepartureOrder order = DepartureOrder::TransfersFirst);

  private:
    friend class RecordingTransfer;
    friend class RecordingDevice;
    UsbError call(const std::string& name, bool recorded = true);
    void violation(std::string what);  // with the lock held
    void checkCallContext(const std::string& name);
    void closing();
    UsbError reset();
    UsbError claim(int number);
    UsbError release(int number);
    UsbError setConfiguration(int value);
    void endInFlight(TransferStatus status, bool pipesOnly);
    void deliver(std::function<void()> event);
    void finish(RecordingTransfer* transfer, TransferStatus status, int actual,
                bool endedByCancel = false);
    void endAsMarked(RecordingTransfer* transfer);
    TransferStatus nextCancelEnding();
    UsbError submit(RecordingTransfer& transfer);
    UsbError cancel(RecordingTransfer& transfer);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> events_;
    bool interrupted_ = false;
    bool paused_ = false;
    bool gone_ = false;
    std::map<std::string, UsbError> failures_;
    std::vector<std::string> calls_;
    std::vector<Submission> submissions_;
    std::vector<RecordingTransfer*> inFlight_;
    std::vector<Ending> endings_;
    CancelMode cancelMode_ = CancelMode::MarkThenAlternating;
    int markedCancels_ = 0;
    std::function<void()> departed_;
    Responder responder_;
    int liveTransfers_ = 0;
    bool autoDetach_ = false;
    std::set<int> detached_;
    std::vector<std::string> violations_;
    std::vector<std::chrono::steady_clock::time_point> failedEventHandling_;
};
}  // namespace usbhost::testing
