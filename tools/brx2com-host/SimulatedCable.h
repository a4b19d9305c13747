// A simulated cable: the bridge chip plugged into the simulated USB bus, with a gauge, another
// serial device or a loop-back plug at the far end of its serial line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/sim/SerialSide.h"
#include "driver/sim/UsbBus.h"
#include "tools/brx2com-host/Cable.h"
#include "tools/brx2com-host/DeviceFarEnd.h"
#include "tools/brx2com-host/GaugeFarEnd.h"
#include "tools/brx2com-host/HostOptions.h"
#include "tools/brx2com-host/LineWatcher.h"

class SimulatedCable : public Cable {
  public:
    struct FarEnd {
        FarEndKind kind = FarEndKind::Gauge;
        std::vector<std::uint8_t> gaugeReply;
        GaugeFarEnd::Faults gaugeFaults;
        std::string device;
    };
    // Plugs the chip in; Error() says why the far end could not be attached.
    SimulatedCable(const FarEnd& farEnd, UnplugHandler onUnplug);
    ~SimulatedCable() override;

    const std::string& Error() const { return error_; }
    PDEVICE_OBJECT Pdo() const override { return pdo_; }
    void BytesSent() override;
    void LineChanged(const serport::LineSettings& line) override;
    void Detach() override;

  private:
    void pull();
    void stopFarEnd();

    UnplugHandler onUnplug_;
    std::unique_ptr<sim::UsbBus> bus_;
    PDEVICE_OBJECT pdo_ = nullptr;
    std::unique_ptr<sim::SerialSide> side_;
    std::unique_ptr<GaugeFarEnd> gauge_;
    std::unique_ptr<DeviceFarEnd> device_;
    std::unique_ptr<LineWatcher> watcher_;
    std::string error_;
};
