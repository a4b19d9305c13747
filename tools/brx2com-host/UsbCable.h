// A real cable through the USB library: found by its ids (or its place on the bus), opened,
// its interfaces claimed, and served by the libusb bus backend.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "driver/host/CableDiscovery.h"
#include "driver/host/UsbBackend.h"
#include "tools/brx2com-host/Cable.h"

class UsbCable : public Cable {
  public:
    // Starts the library; Problem() says why it could not.
    UsbCable();
    ~UsbCable() override;

    const std::string& Problem() const { return problem_; }
    bool LibraryStarted() const { return context_ != nullptr; }
    std::string List(usbhost::CableIds ids);
    // False when no cable with the ids is plugged in (or none at `wanted`).
    bool Find(usbhost::CableIds ids, std::optional<usbhost::DeviceAddress> wanted);
    // Opens the cable found and puts the backend under it.
    bool Connect(usbhost::CableIds ids, bool detachKernelDriver, UnplugHandler onUnplug);

    PDEVICE_OBJECT Pdo() const override { return backend_ ? backend_->Pdo() : nullptr; }
    void Detach() override { backend_.reset(); }

  private:
    std::unique_ptr<usbhost::UsbContextLink> context_;
    std::optional<usbhost::UsbDeviceInfo> found_;
    std::unique_ptr<usbhost::UsbBackend> backend_;
    std::string problem_;
};
