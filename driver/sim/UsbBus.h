// The simulated USB bus driver: one physical device object per plugged-in bridge chip. It
// serves the internal USB requests of the driver above, completes them at once or later from
// its completion threads (at DISPATCH_LEVEL), injects faults and logs everything that went on
// the wire. How kind it is to the driver follows the system's mode (ksim::SystemMode).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "driver/kernel/Clock.h"
#include "driver/kernel/DeviceObject.h"
#include "driver/kernel/SimulationControl.h"
#include "driver/kernel/Status.h"
#include "driver/kernel/Usb.h"
#include "driver/sim/BridgeChip.h"

namespace sim {
struct LoggedRequest {
    enum class Kind { Control, Transfer, ResetPipe, SelectConfiguration, ResetPort };
    Kind kind = Kind::Control;
    SetupPacket setup{};      // control requests
    UCHAR endpoint = 0;       // transfers and pipe resets
    std::vector<UCHAR> data;  // OUT data sent, or IN data returned
    bool configures = false;  // a selection with a configuration (false = unconfigure)
    NTSTATUS status = STATUS_SUCCESS;
    ULONGLONG time = 0;  // kernel clock when the bus received it
};

// Fail: the request fails with `status`. NeverComplete: it stays pending until cancelled.
// Delay: it completes after `delay` of simulated time. Rewrite: the device answers a control
// IN request with what `rewrite` makes of its true answer.
enum class FaultKind { Fail, NeverComplete, Delay, Rewrite };

struct Fault {
    std::function<bool(const LoggedRequest&)> matches;
    FaultKind kind = FaultKind::Fail;
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    USBD_STATUS usbdStatus = USBD_STATUS_STALL_PID;
    std::chrono::milliseconds delay{0};
    std::function<void(std::vector<UCHAR>& answer)> rewrite{};
    int times = -1;  // how many matching requests it hits; -1 = all
};

// Where requests that need no data from the chip complete.
enum class CompletionContext { Caller, BusThread };

class UsbBus {
  public:
    explicit UsbBus(ksim::SystemMode mode = ksim::CurrentSystemMode());
    ~UsbBus();
    UsbBus(const UsbBus&) = delete;
    UsbBus& operator=(const UsbBus&) = delete;

    PDEVICE_OBJECT Plug(const ChipProfile& profile);
    // The cable leaves the bus. Unkind: from now on every request fails with
    // STATUS_DEVICE_NOT_CONNECTED and the pending ones complete with it; the system then
    // removes the device. Kind: the device is served until it is unplugged.
    void Pull(PDEVICE_OBJECT pdo);
    // Deletes the device; requests still pending complete with STATUS_DEVICE_NOT_CONNECTED.
    void Unplug(PDEVICE_OBJECT pdo);

    void SetCompletionContext(CompletionContext context);
    void SetStartStatus(PDEVICE_OBJECT pdo, NTSTATUS status, bool pend = false);
    void AddFault(PDEVICE_OBJECT pdo, Fault fault);

    // One chunk handed to the read pipe as is, past the chip's serial side: it completes one
    // read transfer (the rest waits for the next). Bytes that come in on the line go through
    // SerialSide (sim/SerialSide.h) instead.
    void FeedSerialInput(PDEVICE_OBJECT pdo, std::vector<UCHAR> bytes);
    // A 10-byte status packet whose bytes 8 and 9 hold `statusWord`.
    void SendStatusPacket(PDEVICE_OBJECT pdo, USHORT statusWord);
    // The next transfer on `endpoint` completes with this error.
    void FailNextTransfer(PDEVICE_OBJECT pdo, UCHAR endpoint, NTSTATUS status);
    // The next set-power request of `type` fails with `status`; the chip's power stays as it is.
    void FailNextSetPower(PDEVICE_OBJECT pdo, POWER_STATE_TYPE type, NTSTATUS status);

    template <typename Action>
    auto WithChip(PDEVICE_OBJECT pdo, Action action) {
        struct Notify {
            UsbBus& bus;
            ~Notify() { bus.notifyChange(); }
        } notify{*this};
        std::lock_guard lock(mutex_);
        return action(deviceOf(pdo).chip);
    }
    // Runs `action` on the chip's serial side (ChipUart&, the kernel clock's time) under the
    // bus's lock, then lets the bus look at its pending transfers again.
    template <typename Action>
    auto OnSerialSide(PDEVICE_OBJECT pdo, Action action) {
        struct Notify {
            UsbBus& bus;
            ~Notify() { bus.notifyChange(); }
        } notify{*this};
        std::lock_guard lock(mutex_);
        return action(deviceOf(pdo).chip.Uart(), KeQueryInterruptTime());
    }
    std::vector<LoggedRequest> Log(PDEVICE_OBJECT pdo);
    void ClearLog(PDEVICE_OBJECT pdo);
    // Every byte the chip took from the bulk OUT pipe, in order (what leaves its line, and when,
    // is the serial side's).
    std::vector<UCHAR> SerialOutput(PDEVICE_OBJECT pdo);
    SIZE_T PendingRequests(PDEVICE_OBJECT pdo, UCHAR endpoint);
    // Waits until the bus has nothing it could complete now and is not completing anything.
    bool WaitUntilIdle(std::chrono::milliseconds limit = std::chrono::seconds(5));
    // The kernel-clock time at which the next pending request becomes due, as far as the bus
    // can tell; none when nothing is waiting for time to pass.
    std::optional<ULONGLONG> NextEventTime();
    // The simulated clock was moved on: look at the pending requests again.
    void ClockMoved() { notifyChange(); }
    // Waits until `count` requests are pending on `endpoint`.
    bool WaitForPending(PDEVICE_OBJECT pdo, UCHAR endpoint, SIZE_T count,
                        std::chrono::milliseconds limit = std::chrono::seconds(5));

  private:
    struct Delivery {
        std::vector<UCHAR> data;
        NTSTATUS status;
    };
    enum class Work { Urb, Plain, Power };
    struct Pending {
        PIRP irp;
        PURB urb = nullptr;  // of Work::Urb
        Work work = Work::Urb;
        UCHAR endpoint = 0;  // of a bulk or interrupt transfer, which waits for the chip
        USBD_PIPE_HANDLE pipe = nullptr;
        ULONG progress = 0;  // bytes the chip has given (IN) or taken (OUT) so far
        bool neverCompletes = false;
        std::optional<ULONGLONG> dueTicks{};
        std::optional<NTSTATUS> outcome{};  // decided already: the request ends with this
        USBD_STATUS usbdStatus = USBD_STATUS_DEV_NOT_RESPONDING;  // of a failing outcome
        std::function<void(std::vector<UCHAR>&)> rewrite{};
        LoggedRequest logged{};
    };
    struct PipeRecord {
        UCHAR endpoint;
        USBD_PIPE_TYPE type;
        USBD_PIPE_HANDLE handle;  // of the selection in force
    };
    struct Device {
        Device(UsbBus* owner, PDEVICE_OBJECT object, const ChipProfile& profile)
            : bus(owner), pdo(object), chip(profile) {}
        UsbBus* bus;
        PDEVICE_OBJECT pdo;
        BridgeChip chip;
        bool configured = false;
        bool pulled = false;
        bool removed = false;
        PipeRecord pipes[3] = {{statusEndpoint, UsbdPipeTypeInterrupt, nullptr},
                               {writeEndpoint, UsbdPipeTypeBulk, nullptr},
                               {readEndpoint, UsbdPipeTypeBulk, nullptr}};
        NTSTATUS startStatus = STATUS_SUCCESS;
        bool startPends = false;
        std::vector<Fault> faults;
        std::list<Pending> pending;
        std::vector<UCHAR> busyEndpoints;  // endpoints a thread is completing a transfer of
        std::list<Delivery> statusInput, serialInput;
        std::vector<UCHAR> serialOutput;
        std::vector<LoggedRequest> log;
        std::optional<NTSTATUS> setPowerFailure[2];  // by power type
    };

    static NTSTATUS dispatchInternal(PDEVICE_OBJECT pdo, PIRP irp);
    static NTSTATUS dispatchPnp(PDEVICE_OBJECT pdo, PIRP irp);
    static NTSTATUS dispatchPower(PDEVICE_OBJECT pdo, PIRP irp);
    NTSTATUS setPower(Device& device, POWER_STATE_TYPE type, POWER_STATE state);
    static NTSTATUS dispatchUnchanged(PDEVICE_OBJECT pdo, PIRP irp);
    static VOID cancelPending(PDEVICE_OBJECT pdo, PIRP irp);
    static Device& deviceOf(PDEVICE_OBJECT pdo);

    bool unkind() const { return mode_ == ksim::SystemMode::Unkind; }
    // One completion thread is enough for what changed; a busy one looks again when it is done.
    void notifyChange() {
        changed_.notify_one();
        observers_.notify_all();
    }
    std::optional<NTSTATUS> refusal(const Device& device) const;
    NTSTATUS submitUrb(Device& device, PIRP irp, PURB urb);
    NTSTATUS submitPlain(Device& device, PIRP irp, NTSTATUS status, Work work);
    NTSTATUS finishNow(PIRP irp, NTSTATUS status);
    NTSTATUS pend(Device& device, PIRP irp, Pending pending);
    LoggedRequest describe(Device& device, PURB urb);
    std::optional<Fault> takeFault(Device& device, const LoggedRequest& request);
    NTSTATUS execute(Device& device, PURB urb, LoggedRequest& logged,
                     const std::function<void(std::vector<UCHAR>&)>& rewrite);
    NTSTATUS control(Device& device, PURB urb, LoggedRequest& logged,
                     const std::function<void(std::vector<UCHAR>&)>& rewrite);
    NTSTATUS selectConfiguration(Device& device, PURB urb);
    NTSTATUS describePipes(Device& device, PURB urb);
    void renewPipeHandles(Device& device);
    void abortPendingTransfers(Device& device);
    void completeAbortedTransfers();
    NTSTATUS deliver(PURB urb, LoggedRequest& logged, Delivery& delivery);
    // The chip's part of a transfer: true once the transfer is done.
    bool serve(Device& device, Pending& job, ULONGLONG now);
    NTSTATUS finishTransfer(Device& device, PURB urb, Pending& job);
    std::optional<ULONGLONG> chipDue(Device& device, const Pending& job, ULONGLONG now);
    bool hasPendingTransferOn(const Device& device, UCHAR endpoint) const;
    const PipeRecord* pipeOf(const Device& device, USBD_PIPE_HANDLE handle) const;
    std::list<Delivery>* inputFor(Device& device, UCHAR endpoint);
    void completeAtDispatch(PIRP irp);
    void completionThreadMain();
    NTSTATUS complete(Device& device, Pending& job);
    // Transfers of one endpoint are served in order: only the first on a pipe of the
    // selection in force has its turn (`served` collects the endpoints seen).
    bool hasTurn(const Device& device, const Pending& job, std::vector<UCHAR>& served) const;
    bool isReady(Device& device, Pending& job, ULONGLONG now, std::vector<UCHAR>& served);
    bool findWork(Device*& device, std::list<Pending>::iterator& job);
    bool hasWorkLocked();
    std::optional<ULONGLONG> nextDueLocked();
    std::chrono::nanoseconds timeToNextDue();

    const ksim::SystemMode mode_;
    PDRIVER_OBJECT driver_;
    std::vector<std::unique_ptr<Device>> devices_;
    CompletionContext context_;
    std::mutex mutex_;
    // Completion threads wait on `changed_` for work; WaitUntilIdle and WaitForPending on
    // `observers_`, which also hears a completion thread finding nothing to do.
    std::condition_variable changed_, observers_;
    int completing_ = 0;         // completions in progress (completion threads or cancellation)
    std::vector<PIRP> aborted_;  // transfers a configuration change ended, still to complete
    ULONG_PTR nextPipeHandle_ = 0x1000;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};
}  // namespace sim
