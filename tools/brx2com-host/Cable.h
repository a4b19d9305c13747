// The cable the host serves: a simulated one on the simulated bus or a real one through the USB
// library. Either way it is a physical device object the driver is added above.
#pragma once

#include <functional>

#include "driver/kernel/DeviceObject.h"
#include "driver/serport/LineSettings.h"

class Cable {
  public:
    // Told once when the cable leaves the bus, on whatever thread noticed: record or signal only.
    using UnplugHandler = std::function<void()>;

    virtual ~Cable() = default;
    virtual PDEVICE_OBJECT Pdo() const = 0;
    // The port handed bytes on, or its line changed: a simulated far end has something to do.
    virtual void BytesSent() {}
    virtual void LineChanged(const serport::LineSettings&) {}
    // Takes the device off the bus, once the driver above it was removed.
    virtual void Detach() = 0;
};
