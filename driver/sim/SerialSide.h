// The far end of a plugged cable: what a device attached to the chip's serial line sees and
// does. Tests use it, and a host program can attach a serial device of its own to it. Every call
// is safe from any thread and takes effect at the kernel clock's current time.
#pragma once

#include <vector>

#include "driver/sim/UsbBus.h"

namespace sim {
class SerialSide {
  public:
    SerialSide(UsbBus& bus, PDEVICE_OBJECT pdo) : bus_(bus), pdo_(pdo) {}

    // Bytes the far end sends; they arrive at the chip one character time after another.
    void Send(const std::vector<UCHAR>& bytes);
    // What the chip has sent on the line since the last call.
    std::vector<UCHAR> TakeReceived();
    // The modem lines the far end drives (CTS, DSR, RI, DCD as the chip sees them).
    void SetLines(ModemLines lines);
    // While set, the far end sends only while the chip's RTS is on.
    void FollowRts(bool follows);
    // The loop-back plug: the chip receives what it sends, CTS follows RTS, DSR and DCD follow DTR.
    void SetLoopBack(bool on);

    bool Dtr();
    bool Rts();
    bool BreakOn();
    ModemLines LinesIn();
    ULONGLONG Overruns();  // received bytes the chip lost because its buffer was full
    size_t ReceiveBuffered();
    size_t TransmitBuffered();

  private:
    template <typename Action>
    auto onUart(Action action) {
        return bus_.OnSerialSide(pdo_, action);
    }

    UsbBus& bus_;
    PDEVICE_OBJECT pdo_;
};
}  // namespace sim
