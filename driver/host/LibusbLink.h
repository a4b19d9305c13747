// The USB library boundary on libusb-1.0.
#pragma once

#include <memory>

#include "driver/host/UsbLink.h"

namespace usbhost {
// A new library context; null with `error` set when the library cannot start.
std::unique_ptr<UsbContextLink> OpenLibusb(UsbError& error);
}  // namespace usbhost
