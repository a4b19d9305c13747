// The boundary between the USB bus backend and the user-space USB library: only the calls the
// backend makes, in the library's own terms. LibusbLink implements it on libusb-1.0; the tests
// put a recording stand-in here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace usbhost {
// Call results, numbered as the library numbers them (0 = success).
enum class UsbError : int {
    Success = 0,
    Io = -1,
    InvalidParam = -2,
    Access = -3,
    NoDevice = -4,
    NotFound = -5,
    Busy = -6,
    Timeout = -7,
    Overflow = -8,
    Pipe = -9,
    Interrupted = -10,
    NoMem = -11,
    NotSupported = -12,
    Other = -99
};

enum class TransferType { Control, Bulk, Interrupt };
enum class TransferStatus { Completed, Error, TimedOut, Cancelled, Stall, NoDevice, Overflow };

struct UsbSetup {
    std::uint8_t requestType;
    std::uint8_t request;
    std::uint16_t value;
    std::uint16_t index;
    std::uint16_t length;
    bool operator==(const UsbSetup&) const = default;
};

constexpr std::uint8_t endpointDirectionIn = 0x80;

// One asynchronous transfer. Filled, submitted, and reported once through its callback on the
// event thread; it may be freed (destroyed) only when no submission is outstanding.
class UsbTransfer {
  public:
    using Callback = std::function<void(UsbTransfer&)>;
    virtual ~UsbTransfer() = default;

    // `data` is the data stage: the bytes to send, or room for the bytes to receive.
    virtual void FillControl(const UsbSetup& setup, std::vector<std::uint8_t> data) = 0;
    virtual void FillBulk(std::uint8_t endpoint, std::vector<std::uint8_t> data) = 0;
    virtual void FillInterrupt(std::uint8_t endpoint, std::vector<std::uint8_t> data) = 0;

    virtual TransferStatus Status() const = 0;
    // The count the library reports; not trusted beyond the data stage's size.
    virtual int ActualLength() const = 0;
    // The whole data stage as filled (for IN transfers, what arrived is at its start).
    virtual std::span<const std::uint8_t> DataStage() const = 0;
};

// One opened device.
class UsbDeviceLink {
  public:
    virtual ~UsbDeviceLink() = default;

    // Interface numbers of the active configuration.
    virtual UsbError ActiveInterfaces(std::vector<int>& numbers) = 0;
    virtual UsbError GetConfiguration(int& value) = 0;
    virtual UsbError SetConfiguration(int value) = 0;
    virtual UsbError SetAutoDetachKernelDriver(bool enable) = 0;
    virtual UsbError ClaimInterface(int number) = 0;
    virtual UsbError ReleaseInterface(int number) = 0;
    virtual UsbError SetAltSetting(int interface, int alternate) = 0;
    virtual UsbError ClearHalt(std::uint8_t endpoint) = 0;
    virtual UsbError ResetDevice() = 0;

    virtual std::unique_ptr<UsbTransfer> AllocTransfer(UsbTransfer::Callback callback) = 0;
    virtual UsbError Submit(UsbTransfer& transfer) = 0;
    // Asks for an early end; the callback still comes, with Cancelled or whatever ended it.
    virtual UsbError Cancel(UsbTransfer& transfer) = 0;

    // Calls `departed` on the event thread when the device leaves the bus; false when the
    // library cannot tell (then a failed transfer is the only sign). Inside `departed` no
    // library call is allowed: the library ends the transfers in flight itself (NoDevice).
    virtual bool WatchDeparture(std::function<void()> departed) = 0;
    virtual void StopWatchingDeparture() = 0;
};

struct UsbDeviceInfo {
    std::uint8_t bus;
    std::uint8_t address;
    std::uint16_t vendorId;
    std::uint16_t productId;
    bool operator==(const UsbDeviceInfo&) const = default;
};

// The library's context: device list, opening, and event handling.
class UsbContextLink {
  public:
    virtual ~UsbContextLink() = default;

    virtual UsbError ListDevices(std::vector<UsbDeviceInfo>& devices) = 0;
    virtual UsbError Open(std::uint8_t bus, std::uint8_t address,
                          std::unique_ptr<UsbDeviceLink>& device) = 0;
    // Handles what happened (completions, departures) and returns; blocks while nothing does,
    // until InterruptEventHandler. An error means no event could be handled.
    virtual UsbError HandleEvents() = 0;
    virtual void InterruptEventHandler() = 0;
};

const char* UsbErrorName(UsbError error);
}  // namespace usbhost
