// The simulated USB bus driver: one physical device object per plugged-in bridge chip. It
// serves the internal USB requests of the driver above, completes them at once or later from
// its bus thread (at DISPATCH_LEVEL), injects faults and logs everything that went on the wire.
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

#include "driver/kernel/DeviceObject.h"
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

enum class FaultKind { Fail, NeverComplete, Delay };

struct Fault {
    std::function<bool(const LoggedRequest&)> matches;
    FaultKind kind = FaultKind::Fail;
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    USBD_STATUS usbdStatus = USBD_STATUS_STALL_PID;
    std::chrono::milliseconds delay{0};
    int times = -1;  // how many matching requests it hits; -1 = all
};

// Where requests that need no data from the chip complete.
enum class CompletionContext { Caller, BusThread };

class UsbBus {
  public:
    UsbBus();
    ~UsbBus();
    UsbBus(const UsbBus&) = delete;
    UsbBus& operator=(const UsbBus&) = delete;

    PDEVICE_OBJECT Plug(const ChipProfile& profile);
    // Deletes the device; requests still pending complete with STATUS_DEVICE_NOT_CONNECTED.
    void Unplug(PDEVICE_OBJECT pdo);

    void SetCompletionContext(CompletionContext context);
    void SetStartStatus(PDEVICE_OBJECT pdo, NTSTATUS status, bool pend = false);
    void AddFault(PDEVICE_OBJECT pdo, Fault fault);

    // One chunk of serial input: it completes one read transfer (the rest waits for the next).
    void FeedSerialInput(PDEVICE_OBJECT pdo, std::vector<UCHAR> bytes);
    // A 10-byte status packet whose bytes 8 and 9 hold `statusWord`.
    void SendStatusPacket(PDEVICE_OBJECT pdo, USHORT statusWord);
    // The next transfer on `endpoint` completes with this error.
    void FailNextTransfer(PDEVICE_OBJECT pdo, UCHAR endpoint, NTSTATUS status);

    template <typename Action>
    auto WithChip(PDEVICE_OBJECT pdo, Action action) {
        std::lock_guard lock(mutex_);
        return action(deviceOf(pdo).chip);
    }
    std::vector<LoggedRequest> Log(PDEVICE_OBJECT pdo);
    void ClearLog(PDEVICE_OBJECT pdo);
    std::vector<UCHAR> SerialOutput(PDEVICE_OBJECT pdo);
    SIZE_T PendingRequests(PDEVICE_OBJECT pdo, UCHAR endpoint);
    // Waits until the bus has nothing it could complete now and is not completing anything.
    bool WaitUntilIdle(std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Waits until `count` requests are pending on `endpoint`.
    bool WaitForPending(PDEVICE_OBJECT pdo, UCHAR endpoint, SIZE_T count,
                        std::chrono::milliseconds limit = std::chrono::seconds(5));

  private:
    struct Delivery {
        std::vector<UCHAR> data;
        NTSTATUS status;
    };
    struct Pending {
        PIRP irp;
        UCHAR endpoint;  // 0 for everything but IN transfers
        bool neverCompletes;
        std::optional<ULONGLONG> dueTicks;
        LoggedRequest logged;
    };
    struct PipeRecord {
        UCHAR endpoint;
        USBD_PIPE_TYPE type;
    };
    struct Device {
        Device(UsbBus* owner, PDEVICE_OBJECT object, const ChipProfile& profile)
            : bus(owner), pdo(object), chip(profile) {}
        UsbBus* bus;
        PDEVICE_OBJECT pdo;
        BridgeChip chip;
        bool configured = false;
        PipeRecord pipes[3] = {{statusEndpoint, UsbdPipeTypeInterrupt},
                               {writeEndpoint, UsbdPipeTypeBulk},
                               {readEndpoint, UsbdPipeTypeBulk}};
        NTSTATUS startStatus = STATUS_SUCCESS;
        bool startPends = false;
        std::vector<Fault> faults;
        std::list<Pending> pending;
        std::list<Delivery> statusInput, serialInput;
        std::vector<UCHAR> serialOutput;
        std::vector<LoggedRequest> log;
    };

    static NTSTATUS dispatchInternal(PDEVICE_OBJECT pdo, PIRP irp);
    static NTSTATUS dispatchPnp(PDEVICE_OBJECT pdo, PIRP irp);
    static NTSTATUS dispatchPower(PDEVICE_OBJECT pdo, PIRP irp);
    static NTSTATUS dispatchUnchanged(PDEVICE_OBJECT pdo, PIRP irp);
    static VOID cancelPending(PDEVICE_OBJECT pdo, PIRP irp);
    static Device& deviceOf(PDEVICE_OBJECT pdo);

    NTSTATUS submitUrb(Device& device, PIRP irp, PURB urb);
    NTSTATUS pend(Device& device, PIRP irp, Pending pending);
    LoggedRequest describe(Device& device, PURB urb);
    std::optional<Fault> takeFault(Device& device, const LoggedRequest& request);
    NTSTATUS execute(Device& device, PURB urb, LoggedRequest& logged);
    NTSTATUS selectConfiguration(Device& device, PURB urb);
    void abortPendingTransfers(Device& device);
    void completeAbortedTransfers();
    NTSTATUS transfer(Device& device, PURB urb, LoggedRequest& logged, Delivery* delivery);
    const PipeRecord* pipeOf(Device& device, USBD_PIPE_HANDLE handle);
    std::list<Delivery>* inputFor(Device& device, UCHAR endpoint);
    void completeAtDispatch(PIRP irp);
    void busThreadMain();
    bool findWork(Device*& device, std::list<Pending>::iterator& job);
    bool hasWorkLocked();
    std::chrono::nanoseconds timeToNextDue();

    PDRIVER_OBJECT driver_;
    std::vector<std::unique_ptr<Device>> devices_;
    CompletionContext context_ = CompletionContext::Caller;
    std::mutex mutex_;
    std::condition_variable changed_;
    int completing_ = 0;         // completions in progress (bus thread or cancellation)
    std::vector<PIRP> aborted_;  // transfers a configuration change ended, still to complete
    bool stopping_ = false;
    std::thread busThread_;
};
}  // namespace sim
