/*
 * Implements the USB link interfaces on libusb. OpenLibusb creates a context, the context lists
 * and opens devices, and a device allocates, submits and cancels transfers. Completions and
 * departures arrive as callbacks while HandleEvents runs, so someone must keep calling it for
 * transfers to finish. Each wrapper frees its own libusb object but only borrows the one it came
 * from: transfers must go before their device, and devices before the context.
 */
#include "driver/host/LibusbLink.h"

#include <libusb.h>

#include <algorithm>
#include <cstring>

namespace usbhost {
namespace {
// errorOf casts libusb codes straight to UsbError, so the numbers must agree; these checks stop
// the build if one of the tested codes drifts.
static_assert(int(UsbError::Access) == LIBUSB_ERROR_ACCESS);
static_assert(int(UsbError::NoDevice) == LIBUSB_ERROR_NO_DEVICE);
static_assert(int(UsbError::Busy) == LIBUSB_ERROR_BUSY);
static_assert(int(UsbError::NotSupported) == LIBUSB_ERROR_NOT_SUPPORTED);
static_assert(int(UsbError::Other) == LIBUSB_ERROR_OTHER);

// Zero and positive results both mean success, as some libusb calls return a count.
UsbError errorOf(int result) {
    if (result >= 0) return UsbError::Success;
    // The specific libusb codes run without gaps from -1 down to LIBUSB_ERROR_NOT_SUPPORTED, -12.
    // Thus -3 becomes Access, while -99 or an unknown lower code becomes Other.
    if (result >= LIBUSB_ERROR_NOT_SUPPORTED) return UsbError(result);
    return UsbError::Other;
}

TransferStatus statusOf(libusb_transfer_status status) {
    switch (status) {
        case LIBUSB_TRANSFER_COMPLETED:
            return TransferStatus::Completed;
        case LIBUSB_TRANSFER_TIMED_OUT:
            return TransferStatus::TimedOut;
        case LIBUSB_TRANSFER_CANCELLED:
            return TransferStatus::Cancelled;
        case LIBUSB_TRANSFER_STALL:
            return TransferStatus::Stall;
        case LIBUSB_TRANSFER_NO_DEVICE:
            return TransferStatus::NoDevice;
        case LIBUSB_TRANSFER_OVERFLOW:
            return TransferStatus::Overflow;
        case LIBUSB_TRANSFER_ERROR:
            break;
    }
    return TransferStatus::Error;
}

// Owns one libusb transfer and the buffer it points into. Call a Fill method before submitting,
// and do not refill or destroy the object while the transfer is in flight: libusb still uses the
// buffer and, through user_data, this object.
class LibusbTransfer : public UsbTransfer {
  public:
    LibusbTransfer(libusb_device_handle* handle, libusb_transfer* transfer, Callback callback)
        : handle_(handle), transfer_(transfer), callback_(std::move(callback)) {}
    ~LibusbTransfer() override { libusb_free_transfer(transfer_); }

    void FillControl(const UsbSetup& setup, std::vector<std::uint8_t> data) override {
        control_ = true;
        // libusb wants the setup packet and the data stage in one buffer. With setup.length 4 and
        // two bytes of data, the buffer has 8 + 4 bytes: data at 8 and 9, zeros at 10 and 11. Data
        // beyond setup.length is dropped.
        buffer_.assign(LIBUSB_CONTROL_SETUP_SIZE + setup.length, 0);
        libusb_fill_control_setup(buffer_.data(), setup.requestType, setup.request, setup.value,
                                  setup.index, setup.length);
        std::copy_n(data.begin(), std::min<std::size_t>(data.size(), setup.length),
                    buffer_.begin() + LIBUSB_CONTROL_SETUP_SIZE);
        // Comes after the setup packet is written, because libusb reads the transfer's length from
        // it. The final 0 means no timeout, here and in the other Fill methods.
        libusb_fill_control_transfer(transfer_, handle_, buffer_.data(), completed, this, 0);
    }
    void FillBulk(std::uint8_t endpoint, std::vector<std::uint8_t> data) override {
        control_ = false;
        // The size of `data` is the length of the transfer in both directions, so for an IN
        // endpoint the caller passes a buffer as large as the data it is ready to receive.
        buffer_ = std::move(data);
        libusb_fill_bulk_transfer(transfer_, handle_, endpoint, buffer_.data(), int(buffer_.size()),
                                  completed, this, 0);
    }
    void FillInterrupt(std::uint8_t endpoint, std::vector<std::uint8_t> data) override {
        control_ = false;
        buffer_ = std::move(data);
        libusb_fill_interrupt_transfer(transfer_, handle_, endpoint, buffer_.data(),
                                       int(buffer_.size()), completed, this, 0);
    }

    TransferStatus Status() const override { return statusOf(transfer_->status); }
    // For a control transfer libusb counts the data stage only, without the setup packet.
    int ActualLength() const override { return transfer_->actual_length; }
    // Spans the full data stage, not just the bytes that arrived; ActualLength tells how many of
    // them count. The view is good until the next Fill or the end of this object.
    std::span<const std::uint8_t> DataStage() const override {
        std::span<const std::uint8_t> whole(buffer_);
        return control_ ? whole.subspan(LIBUSB_CONTROL_SETUP_SIZE) : whole;
    }

    libusb_transfer* Raw() { return transfer_; }

  private:
    // Called by libusb for every outcome, including cancellation and errors, on the thread that
    // handles events. The callback must read Status to tell them apart.
    static void LIBUSB_CALL completed(libusb_transfer* transfer) {
        auto* self = static_cast<LibusbTransfer*>(transfer->user_data);
        self->callback_(*self);
    }

    libusb_device_handle* handle_;
    libusb_transfer* transfer_;
    Callback callback_;
    std::vector<std::uint8_t> buffer_;
    bool control_ = false;
};

// Owns the open handle and borrows the context. Its address is registered with libusb while
// departures are watched, so it must stay in place.
class LibusbDevice : public UsbDeviceLink {
  public:
    LibusbDevice(libusb_context* context, libusb_device_handle* handle)
        : context_(context), handle_(handle) {}
    ~LibusbDevice() override {
        // The watch must end before the handle is closed, since `left` uses the handle.
        StopWatchingDeparture();
        libusb_close(handle_);
    }

    UsbError ActiveInterfaces(std::vector<int>& numbers) override {
        libusb_config_descriptor* config = nullptr;
        const int result = libusb_get_active_config_descriptor(libusb_get_device(handle_), &config);
        if (result < 0) return errorOf(result);
        numbers.clear();
        // Takes the number from the descriptor, since interface numbers need not equal their
        // index. All alternate settings of an interface share its number, so the first is enough.
        for (int i = 0; i < config->bNumInterfaces; ++i)
            if (config->interface[i].num_altsetting > 0)
                numbers.push_back(config->interface[i].altsetting[0].bInterfaceNumber);
        libusb_free_config_descriptor(config);
        return UsbError::Success;
    }
    UsbError GetConfiguration(int& value) override {
        return errorOf(libusb_get_configuration(handle_, &value));
    }
    UsbError SetConfiguration(int value) override {
        return errorOf(libusb_set_configuration(handle_, value));
    }
    UsbError SetAutoDetachKernelDriver(bool enable) override {
        return errorOf(libusb_set_auto_detach_kernel_driver(handle_, enable ? 1 : 0));
    }
    UsbError ClaimInterface(int number) override {
        return errorOf(libusb_claim_interface(handle_, number));
    }
    UsbError ReleaseInterface(int number) override {
        return errorOf(libusb_release_interface(handle_, number));
    }
    UsbError SetAltSetting(int interface, int alternate) override {
        return errorOf(libusb_set_interface_alt_setting(handle_, interface, alternate));
    }
    UsbError ClearHalt(std::uint8_t endpoint) override {
        return errorOf(libusb_clear_halt(handle_, endpoint));
    }
    UsbError ResetDevice() override { return errorOf(libusb_reset_device(handle_)); }

    std::unique_ptr<UsbTransfer> AllocTransfer(UsbTransfer::Callback callback) override {
        // The 0 is the number of isochronous packets; control, bulk and interrupt transfers need
        // none.
        libusb_transfer* transfer = libusb_alloc_transfer(0);
        if (transfer == nullptr) return nullptr;
        return std::make_unique<LibusbTransfer>(handle_, transfer, std::move(callback));
    }
    UsbError Submit(UsbTransfer& transfer) override {
        // The cast holds only for transfers made by AllocTransfer of this library link.
        return errorOf(libusb_submit_transfer(static_cast<LibusbTransfer&>(transfer).Raw()));
    }
    // Only asks for cancellation. The transfer stays in flight until its completion callback has
    // run, and it may still finish with another status.
    UsbError Cancel(UsbTransfer& transfer) override {
        return errorOf(libusb_cancel_transfer(static_cast<LibusbTransfer&>(transfer).Raw()));
    }

    // Returns false when the platform has no hotplug support or registration fails; the caller
    // then gets no notice of an unplugged device.
    bool WatchDeparture(std::function<void()> departed) override {
        if (!libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) return false;
        // Stored before registering, so that the function is in place for the first event.
        departed_ = std::move(departed);
        const int result = libusb_hotplug_register_callback(
            context_, LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, LIBUSB_HOTPLUG_NO_FLAGS,
            LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, left,
            this, &watch_);
        watching_ = result == LIBUSB_SUCCESS;
        return watching_;
    }
    void StopWatchingDeparture() override {
        if (!watching_) return;
        libusb_hotplug_deregister_callback(context_, watch_);
        watching_ = false;
    }

  private:
    static int LIBUSB_CALL left(libusb_context*, libusb_device* device, libusb_hotplug_event,
                                void* context) {
        auto* self = static_cast<LibusbDevice*>(context);
        // The open handle keeps a reference to its libusb_device, so comparing pointers identifies
        // the device even after it is unplugged.
        if (device == libusb_get_device(self->handle_)) self->departed_();
        // Returning 0 keeps the callback registered; 1 would make libusb remove it.
        return 0;
    }

    libusb_context* context_;
    libusb_device_handle* handle_;
    std::function<void()> departed_;
    libusb_hotplug_callback_handle watch_ = 0;
    bool watching_ = false;
};

class LibusbContext : public UsbContextLink {
  public:
    explicit LibusbContext(libusb_context* context) : context_(context) {}
    ~LibusbContext() override { libusb_exit(context_); }

    UsbError ListDevices(std::vector<UsbDeviceInfo>& devices) override {
        libusb_device** list = nullptr;
        const ssize_t count = libusb_get_device_list(context_, &list);
        if (count < 0) return errorOf(int(count));
        devices.clear();
        for (ssize_t i = 0; i < count; ++i) {
            libusb_device_descriptor descriptor{};
            // A device whose descriptor cannot be read is left out, and the rest are still listed.
            if (libusb_get_device_descriptor(list[i], &descriptor) < 0) continue;
            devices.push_back({libusb_get_bus_number(list[i]), libusb_get_device_address(list[i]),
                               descriptor.idVendor, descriptor.idProduct});
        }
        libusb_free_device_list(list, 1);
        return UsbError::Success;
    }

    UsbError Open(std::uint8_t bus, std::uint8_t address,
                  std::unique_ptr<UsbDeviceLink>& device) override {
        libusb_device** list = nullptr;
        const ssize_t count = libusb_get_device_list(context_, &list);
        if (count < 0) return errorOf(int(count));
        // Stays the result when no device has the address, for instance after it was unplugged
        // since ListDevices.
        int result = LIBUSB_ERROR_NOT_FOUND;
        for (ssize_t i = 0; i < count; ++i) {
            if (libusb_get_bus_number(list[i]) != bus ||
                libusb_get_device_address(list[i]) != address)
                continue;
            libusb_device_handle* handle = nullptr;
            result = libusb_open(list[i], &handle);
            if (result == LIBUSB_SUCCESS) device = std::make_unique<LibusbDevice>(context_, handle);
            break;
        }
        // The 1 also drops the list's references to the devices. An opened device survives this
        // because its handle holds its own reference.
        libusb_free_device_list(list, 1);
        return errorOf(result);
    }

    // Blocks until events were handled, libusb's own timeout passed or InterruptEventHandler woke
    // it, so call it in a loop.
    UsbError HandleEvents() override {
        return errorOf(libusb_handle_events_completed(context_, nullptr));
    }
    void InterruptEventHandler() override { libusb_interrupt_event_handler(context_); }

  private:
    libusb_context* context_;
};
}  // namespace

std::unique_ptr<UsbContextLink> OpenLibusb(UsbError& error) {
    libusb_context* context = nullptr;
    const int result = libusb_init(&context);
    // Set on success too, so the caller may test either `error` or the returned pointer.
    error = errorOf(result);
    if (result < 0) return nullptr;
    return std::make_unique<LibusbContext>(context);
}
}  // namespace usbhost
