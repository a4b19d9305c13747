// A stand-in for the USB library at the backend's boundary: it records every call and every
// submitted transfer, and a test decides how each transfer ends. Callbacks and departures are
// delivered from HandleEvents, that is, on the backend's event thread, as the library does.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "driver/host/UsbLink.h"

namespace usbhost::testing {
struct Submission {
    TransferType type;
    std::uint8_t endpoint;
    UsbSetup setup;
    std::vector<std::uint8_t> data;  // the data stage as submitted
};

class RecordingUsb;

class RecordingTransfer : public UsbTransfer {
  public:
    RecordingTransfer(RecordingUsb& usb, Callback callback);
    ~RecordingTransfer() override;

    void FillControl(const UsbSetup& setup, std::vector<std::uint8_t> data) override;
    void FillBulk(std::uint8_t endpoint, std::vector<std::uint8_t> data) override;
    void FillInterrupt(std::uint8_t endpoint, std::vector<std::uint8_t> data) override;
    TransferStatus Status() const override { return status_; }
    int ActualLength() const override { return actual_; }
    std::span<const std::uint8_t> DataStage() const override { return buffer_; }

    Submission Describe() const { return {type_, endpoint_, setup_, buffer_}; }

  private:
    friend class RecordingUsb;
    RecordingUsb& usb_;
    Callback callback_;
    TransferType type_ = TransferType::Control;
    std::uint8_t endpoint_ = 0;
    UsbSetup setup_{};
    std::vector<std::uint8_t> buffer_;
    TransferStatus status_ = TransferStatus::Error;
    int actual_ = 0;
};

class RecordingUsb : public UsbContextLink {
  public:
    using Responder = std::function<void(RecordingUsb& usb, RecordingTransfer& transfer)>;

    // The context.
    UsbError ListDevices(std::vector<UsbDeviceInfo>& devices) override;
    UsbError Open(std::uint8_t bus, std::uint8_t address,
                  std::unique_ptr<UsbDeviceLink>& device) override;
    void HandleEvents() override;
    void InterruptEventHandler() override;

    // Set-up, before the device is used.
    std::vector<UsbDeviceInfo> devices;
    std::map<std::pair<int, int>, UsbError> openErrors;  // by bus and address
    int configuration = 1;
    std::vector<int> interfaces{0};
    bool hotplug = true;
    // Makes the named call ("claim 1", "set-configuration 2", "submit", "alloc", ...) fail
    // from now on.
    void FailCall(const std::string& call, UsbError error);
    // Called for each submission after it is recorded, to end it at once (as a device would).
    void SetResponder(Responder responder);

    // What happened.
    std::vector<std::string> Calls();
    std::vector<Submission> Submissions();
    std::vector<RecordingTransfer*> InFlight();
    int LiveTransfers();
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
    // The device leaves: the departure is reported (when watched), then every transfer in
    // flight ends with NoDevice, and every later call fails with NoDevice.
    void Depart();

  private:
    friend class RecordingTransfer;
    friend class RecordingDevice;
    UsbError call(const std::string& name, bool recorded = true);
    void deliver(std::function<void()> event);
    void finish(RecordingTransfer* transfer, TransferStatus status, int actual);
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
    std::function<void()> departed_;
    Responder responder_;
    int liveTransfers_ = 0;
};
}  // namespace usbhost::testing
