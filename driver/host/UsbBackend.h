// The USB bus for a real cable: one physical device object that serves the internal USB
// requests of the driver above it through the USB library. Every request is pended and
// completed at DISPATCH_LEVEL from the backend's event thread, as a bus driver completes them.
//
// Use: open the cable (OpenCable), construct the backend with it, add the function driver
// above Pdo() through the Plug and Play manager. When the cable is pulled the backend fails
// every pending and later request with STATUS_DEVICE_NOT_CONNECTED and calls the unplug
// handler once; the host program then removes the device through Plug and Play (surprise
// removal, then removal) on a thread of its own, never inside the handler. Destroy the backend
// only after the driver above was removed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/host/CableDiscovery.h"
#include "driver/host/PipeTable.h"
#include "driver/host/UrbTranslation.h"
#include "driver/host/UsbLink.h"
#include "driver/kernel/DeviceObject.h"

namespace usbhost {
class UsbBackend {
  public:
    // Called once, on the thread that noticed the unplugging: it may only record or signal.
    using UnplugHandler = std::function<void()>;
    // Told, on the event thread, what the driver above sees only as a status code: a transfer
    // that overflowed its buffer, an event loop that keeps failing.
    using ProblemHandler = std::function<void(const std::string&)>;

    UsbBackend(UsbContextLink& context, OpenedCable cable, UnplugHandler onUnplug,
               ProblemHandler onProblem = nullptr);
    ~UsbBackend();
    UsbBackend(const UsbBackend&) = delete;
    UsbBackend& operator=(const UsbBackend&) = delete;

    PDEVICE_OBJECT Pdo() const { return pdo_; }
    bool Unplugged();
    // The last library call that failed on a configuration or reset request, or the last
    // problem told to the problem handler, in words; empty when none did.
    std::string LastFailure();

  private:
    struct Request {
        PIRP irp;
        PURB urb;
        bool pipeTransfer;
        bool in;
        std::uint8_t endpoint;
        std::unique_ptr<UsbTransfer> transfer;
        bool submitted = false;        // guarded by the backend's mutex
        bool cancelRequested = false;  // guarded by the backend's mutex
    };

    static NTSTATUS dispatchInternal(PDEVICE_OBJECT pdo, PIRP irp);
    static NTSTATUS dispatchPnp(PDEVICE_OBJECT pdo, PIRP irp);
    static NTSTATUS dispatchPower(PDEVICE_OBJECT pdo, PIRP irp);
    static NTSTATUS dispatchUnchanged(PDEVICE_OBJECT pdo, PIRP irp);
    static VOID cancelTransfer(PDEVICE_OBJECT pdo, PIRP irp);
    static UsbBackend& backendOf(PDEVICE_OBJECT pdo);

    void accept(PIRP irp);
    void acceptUrb(PIRP irp, PURB urb);
    void startControl(PIRP irp, PURB urb);
    void startPipeTransfer(PIRP irp, PURB urb);
    void start(std::unique_ptr<Request> request);
    void transferDone(Request* request);
    static TransferStatus statusToReport(const Request& request, ULONG transferred);

    RequestResult selectConfiguration(PURB urb);
    RequestResult configure(const Selection& selection);
    RequestResult resetPipe(PURB urb);
    RequestResult resetPort();
    RequestResult failedCall(const char* what, int number, UsbError error);
    void cancelPipeTransfers();
    void cancelSubmittedTransfers();
    void noteUnplugged();
    bool markUnplugged();
    void tellProblem(std::string text);
    void tellOverflow(const Request& request);
    void backOffAfter(UsbError error, std::chrono::milliseconds& pause);

    // Runs `job` on the event thread, before its next wait.
    void queue(std::function<void()> job);
    void refuse(PIRP irp, RequestResult result);
    void complete(PIRP irp, RequestResult result);
    void eventThreadMain();

    UsbContextLink& context_;
    std::unique_ptr<UsbDeviceLink> device_;
    std::vector<int> claimed_;  // used on the event thread only
    bool autoDetach_;
    UnplugHandler onUnplug_;
    ProblemHandler onProblem_;
    PDRIVER_OBJECT driver_;
    PDEVICE_OBJECT pdo_ = nullptr;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::list<std::unique_ptr<Request>> inFlight_;
    std::deque<std::function<void()>> jobs_;
    PipeTable pipes_;
    bool unplugged_ = false;
    bool stopping_ = false;
    std::string lastFailure_;
    std::thread eventThread_;
};
}  // namespace usbhost
