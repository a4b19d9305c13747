// The serial side of the bridge chip: its transmit and receive buffers, the line rate, the
// modem lines and hardware flow control, as far as they decide which byte moves when. Time is
// the kernel clock in 100-ns ticks; the model catches up lazily, on every call, to the time it
// is given, so a fast line costs no thread wake-ups per byte.
#pragma once

#include <array>
#include <deque>
#include <optional>
#include <vector>

#include "driver/kernel/KernelTypes.h"

namespace sim {
// The modem lines a device at the far end drives into the chip.
struct ModemLines {
    bool cts = false, dsr = false, ri = false, dcd = false;
    bool operator==(const ModemLines&) const = default;
};

// The 10-byte packet of the interrupt pipe: a class notification header, then the status word
// the driver passes up unread. Byte 8 holds the modem lines and their changes since the last
// packet (the serial-port driver's modem status register), byte 9 line errors.
namespace status {
constexpr UCHAR deltaCts = 0x01;
constexpr UCHAR deltaDsr = 0x02;
constexpr UCHAR trailingEdgeRi = 0x04;  // RI went from on to off
constexpr UCHAR deltaDcd = 0x08;
constexpr UCHAR cts = 0x10;
constexpr UCHAR dsr = 0x20;
constexpr UCHAR ri = 0x40;
constexpr UCHAR dcd = 0x80;
constexpr UCHAR overrun = 0x02;  // byte 9: received bytes were lost
}  // namespace status
using StatusPacket = std::array<UCHAR, 10>;

class ChipUart {
  public:
    static constexpr ULONG packetSize = 64;  // of the bulk pipes

    ChipUart(size_t receiveSize, size_t transmitSize);

    // The host's settings; each first brings the line up to `now`. A rate of 0 stops the line.
    void SetFrame(double bitsPerSecond, double bitsPerCharacter, ULONGLONG now);
    void SetHostLines(bool dtr, bool rts, ULONGLONG now);
    void SetBreak(bool on, ULONGLONG now);
    // On, the chip sends only while CTS is on and drives RTS itself: off while its receive
    // buffer is nearly full.
    void SetHardwareFlow(bool on, ULONGLONG now);
    // Without power the chip loses what its buffers held and neither sends nor receives.
    void SetPowered(bool on, ULONGLONG now);

    // Bulk OUT: takes what fits into the transmit buffer; returns how many bytes it took.
    size_t Accept(const UCHAR* data, size_t count, ULONGLONG now);
    // When `count` more bytes will fit if the line keeps sending; none while it is held.
    std::optional<ULONGLONG> RoomDue(size_t count, ULONGLONG now);

    // Bulk IN: one transfer of `length` bytes of which `filled` are in `buffer` already. The
    // chip answers with full packets while it has them and ends the transfer with a short
    // packet once its line has been quiet for a few characters.
    struct ReadAnswer {
        ULONG filled;
        bool complete;
    };
    ReadAnswer AnswerRead(UCHAR* buffer, ULONG length, ULONG filled, ULONGLONG now);
    // When the transfer could take its next packet; none while nothing is on its way.
    std::optional<ULONGLONG> ReadDue(ULONG length, ULONG filled, ULONGLONG now);

    // Interrupt IN: a packet after the modem lines changed or received bytes were lost.
    bool HasStatusPacket(ULONGLONG now);
    std::optional<StatusPacket> TakeStatusPacket(ULONGLONG now);

    // The far end of the cable. Sent bytes arrive one character time after another from now
    // (after what was sent before); while it follows RTS, the far end holds them while RTS is
    // off. Nothing from the far end arrives while the loop-back plug is in.
    void Send(const UCHAR* data, size_t count, ULONGLONG now);
    std::vector<UCHAR> TakeOutput(ULONGLONG now);  // what left the chip so far
    void SetFarEndLines(ModemLines lines, ULONGLONG now);
    void SetFarEndFollowsRts(bool follows, ULONGLONG now);
    // A plug that joins the chip's output to its input: TX to RX, RTS to CTS, DTR to DSR and DCD.
    void SetLoopBack(bool on, ULONGLONG now);

    // Brings the line up to `now` (every call above does so first); the readings below show
    // the state as of the last time the line was brought up to date.
    void CatchUp(ULONGLONG now);
    bool Dtr() const { return hostDtr_; }
    bool Rts() const;  // as the chip drives it
    bool BreakOn() const { return breakOn_; }
    ModemLines LinesIn() const;  // as the chip sees them
    ULONGLONG Overruns() const { return overruns_; }
    size_t ReceiveBuffered() const { return receive_.size(); }
    size_t TransmitBuffered() const { return transmit_.size(); }

  private:
    bool transmitting() const;   // the transmitter may start a byte
    bool farEndSending() const;  // the far end may start a byte
    void arrive(UCHAR byte, double at);
    void noteLines();
    double quietTime() const { return 3 * characterTime_; }
    bool lineQuiet(ULONGLONG now) const;
    size_t comingBytes() const;            // bytes on their way into the receive buffer
    double arrivalOf(size_t count) const;  // of the count-th of them

    const size_t receiveSize_, transmitSize_;
    const size_t highWater_;  // receive fill at which RTS goes off under hardware flow control
    std::deque<UCHAR> transmit_, receive_, farEnd_;
    std::vector<UCHAR> output_;
    double characterTime_;      // ticks; 0 while the line is stopped
    double transmitClock_ = 0;  // the transmitter has sent everything due up to here
    double farEndClock_ = 0;    // the same for the far end's sending
    double lastArrival_ = 0;
    bool hostDtr_ = false, hostRts_ = false, breakOn_ = false, hardwareFlow_ = false;
    bool loopBack_ = false, farEndFollowsRts_ = false, powered_ = true;
    ModemLines farEndLines_{};
    ModemLines linesNoted_{};
    UCHAR deltas_ = 0;
    bool statusPending_ = false, overrunPending_ = false;
    ULONGLONG overruns_ = 0;
};
}  // namespace sim
