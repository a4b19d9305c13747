/*
 * Plugs a simulated chip into a bus of its own and attaches one of three far ends. For a gauge or
 * a device, a LineWatcher carries the chip's output to Heard on the watcher's thread; a loop-back
 * plug needs no watcher. BytesSent wakes that watcher, and LineChanged passes new line settings to
 * the far end.
 */
#include "tools/brx2com-host/SimulatedCable.h"

SimulatedCable::SimulatedCable(const FarEnd& farEnd, UnplugHandler onUnplug)
    : onUnplug_(std::move(onUnplug)), bus_(std::make_unique<sim::UsbBus>()) {
    pdo_ = bus_->Plug(sim::ChipProfile{});
    side_ = std::make_unique<sim::SerialSide>(*bus_, pdo_);
    switch (farEnd.kind) {
        case FarEndKind::LoopBack:
            side_->SetLoopBack(true);
            return;
        case FarEndKind::Gauge:
            gauge_ = std::make_unique<GaugeFarEnd>(*side_, farEnd.gaugeReply, farEnd.gaugeFaults,
                                                   [this] { pull(); });
            watcher_ = std::make_unique<LineWatcher>(
                *side_, [this](const std::vector<UCHAR>& bytes) { gauge_->Heard(bytes); });
            return;
        case FarEndKind::Device:
            device_ = std::make_unique<DeviceFarEnd>(*side_, farEnd.device);
            // On failure the chip stays plugged in but gets no watcher, so the caller has to check
            // Error() after construction.
            if (!device_->Open()) {
                error_ = device_->Error();
                return;
            }
            watcher_ = std::make_unique<LineWatcher>(
                *side_, [this](const std::vector<UCHAR>& bytes) { device_->Heard(bytes); });
            return;
    }
}

SimulatedCable::~SimulatedCable() {
    stopFarEnd();
    // Detach leaves pdo_ null, so the chip is not unplugged a second time.
    if (pdo_ != nullptr) bus_->Unplug(pdo_);
}

void SimulatedCable::BytesSent() {
    if (watcher_) watcher_->Nudge();
}

void SimulatedCable::LineChanged(const serport::LineSettings& line) {
    if (device_) device_->LineChanged(line);
    if (gauge_ && line.baudRate > 0) {
        // The bits of one character: start, data, parity and stop, with 1.5 stop bits counted as
        // 2. For 8N1 at 9600 baud that is 10 bits, and the gauge is given 10 / 9600, about 1.04
        // ms. The check for a rate above zero guards this division.
        const double bits = 1.0 + line.dataBits + (line.parity == serport::Parity::None ? 0 : 1) +
                            (line.stopBits == serport::StopBits::One ? 1 : 2);
        gauge_->LineChanged(bits / line.baudRate);
    }
}

void SimulatedCable::Detach() {
    stopFarEnd();
    bus_->Unplug(pdo_);
    pdo_ = nullptr;
}

void SimulatedCable::pull() {
    bus_->Pull(pdo_);
    onUnplug_();
}

// The far end talks to the chip: it goes before the chip leaves the bus.
void SimulatedCable::stopFarEnd() {
    // The watcher goes first: its thread calls into gauge_ or device_, and its destructor joins
    // that thread.
    watcher_.reset();
    device_.reset();
    gauge_.reset();
}
