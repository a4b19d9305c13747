/*
 * Simulates a serial line in time without a thread: calls that take a time first run CatchUp,
 * which moves the bytes due by then, and only afterwards change or read state. Host bytes wait in
 * transmit_ and leave for output_, or for receive_ when the loop-back plug is in; far-end bytes
 * wait in farEnd_ and go to receive_. RoomDue and ReadDue work out from the same clocks when the
 * host should next try. Line changes and overruns collect in pending flags until a status packet
 * takes them.
 */
#include "driver/sim/ChipUart.h"

#include <algorithm>
#include <cmath>

namespace sim {
namespace {
constexpr double ticksPerSecond = 1e7;
constexpr size_t flowMargin = 16;  // bytes the far end may still send after RTS went off

UCHAR lineBits(const ModemLines& lines) {
    return UCHAR((lines.cts ? status::cts : 0) | (lines.dsr ? status::dsr : 0) |
                 (lines.ri ? status::ri : 0) | (lines.dcd ? status::dcd : 0));
}

// Rounds up so that the byte is complete when the caller returns at that tick: 10416.67 becomes
// 10417. A time already past becomes now.
ULONGLONG tickAtOrAfter(double time, ULONGLONG now) {
    return std::max(now, ULONGLONG(std::ceil(time)));
}
}  // namespace

ChipUart::ChipUart(size_t receiveSize, size_t transmitSize)
    : receiveSize_(receiveSize),
      transmitSize_(transmitSize),
      highWater_(receiveSize > flowMargin ? receiveSize - flowMargin : receiveSize),
      characterTime_(10 * ticksPerSecond / 9600) {}

void ChipUart::SetFrame(double bitsPerSecond, double bitsPerCharacter, ULONGLONG now) {
    CatchUp(now);
    // A character under way is timed wholly at the new rate, since the clock still stands at its
    // start. 8N1 at 9600 gives about 10416.67 ticks.
    characterTime_ = bitsPerSecond > 0 ? bitsPerCharacter * ticksPerSecond / bitsPerSecond : 0;
}

void ChipUart::SetHostLines(bool dtr, bool rts, ULONGLONG now) {
    CatchUp(now);
    hostDtr_ = dtr;
    // Kept even under hardware flow control, where Rts() ignores it, so it takes effect again once
    // that is switched off.
    hostRts_ = rts;
    noteLines();
}

void ChipUart::SetBreak(bool on, ULONGLONG now) {
    CatchUp(now);
    breakOn_ = on;
}

void ChipUart::SetHardwareFlow(bool on, ULONGLONG now) {
    CatchUp(now);
    hardwareFlow_ = on;
    noteLines();
}

void ChipUart::SetPowered(bool on, ULONGLONG now) {
    CatchUp(now);
    powered_ = on;
    if (on) return;
    // Only the chip's own buffers and pending reports are lost; farEnd_, output_ and the overrun
    // count lie outside it and stay.
    transmit_.clear();
    receive_.clear();
    statusPending_ = overrunPending_ = false;
    deltas_ = 0;
}

bool ChipUart::Rts() const { return hardwareFlow_ ? receive_.size() < highWater_ : hostRts_; }

ModemLines ChipUart::LinesIn() const {
    if (!loopBack_) return farEndLines_;
    return {.cts = Rts(), .dsr = hostDtr_, .ri = false, .dcd = hostDtr_};
}

bool ChipUart::transmitting() const {
    // The conditions hold the transmitter without discarding anything: transmit_ keeps its bytes
    // until they all allow sending again.
    return powered_ && characterTime_ > 0 && !breakOn_ && (!hardwareFlow_ || LinesIn().cts);
}

bool ChipUart::farEndSending() const {
    // Power is not a condition: the far end keeps sending to a chip that is off, and arrive drops
    // those bytes.
    return characterTime_ > 0 && !loopBack_ && (!farEndFollowsRts_ || Rts());
}

// Each byte takes one character time from the end of the one before; a byte counts as sent
// (and, through the loop-back plug, received) at the end of its character.
void ChipUart::CatchUp(ULONGLONG now) {
    const double time = double(now);
    // transmitting() is asked again for each byte because a looped-back byte can fill receive_ to
    // the mark, which takes RTS and with it CTS off.
    while (!transmit_.empty() && transmitting() && transmitClock_ + characterTime_ <= time) {
        transmitClock_ += characterTime_;
        const UCHAR byte = transmit_.front();
        transmit_.pop_front();
        if (loopBack_)
            arrive(byte, transmitClock_);
        else
            output_.push_back(byte);
    }
    // An idle or held transmitter has its clock moved to now, so the next byte takes a full
    // character time from here. Otherwise the clock stays at the last byte's end: three bytes
    // queued at 0 and a call at 25000 leave it near 20833, with the third due at 31250.
    if (transmit_.empty() || !transmitting()) transmitClock_ = time;
    while (!farEnd_.empty() && farEndSending() && farEndClock_ + characterTime_ <= time) {
        farEndClock_ += characterTime_;
        arrive(farEnd_.front(), farEndClock_);
        farEnd_.pop_front();
    }
    if (farEnd_.empty() || !farEndSending()) farEndClock_ = time;
}

// A full receive buffer loses the byte, as the chip's does; the loss is counted and reported
// in the next status packet.
void ChipUart::arrive(UCHAR byte, double at) {
    lastArrival_ = at;
    if (!powered_) return;  // lost on the line
    if (receive_.size() < receiveSize_) {
        receive_.push_back(byte);
        // RTS has just gone off. With the loop-back plug in, the chip sees that as a CTS change.
        if (hardwareFlow_ && receive_.size() == highWater_) noteLines();
        return;
    }
    ++overruns_;
    overrunPending_ = statusPending_ = true;
}

void ChipUart::noteLines() {
    const ModemLines lines = LinesIn();
    if (lines == linesNoted_) return;
    // Changes accumulate until a packet is taken, so CTS going off and on again still reports
    // deltaCts. RI coming on sets no change bit but does make a packet pending.
    if (lines.cts != linesNoted_.cts) deltas_ |= status::deltaCts;
    if (lines.dsr != linesNoted_.dsr) deltas_ |= status::deltaDsr;
    if (linesNoted_.ri && !lines.ri) deltas_ |= status::trailingEdgeRi;
    if (lines.dcd != linesNoted_.dcd) deltas_ |= status::deltaDcd;
    linesNoted_ = lines;
    statusPending_ = true;
}

size_t ChipUart::Accept(const UCHAR* data, size_t count, ULONGLONG now) {
    CatchUp(now);
    // transmit_ never exceeds transmitSize_, so the subtraction cannot wrap. The result is 0 when
    // the buffer is full.
    const size_t taken = std::min(count, transmitSize_ - transmit_.size());
    transmit_.insert(transmit_.end(), data, data + taken);
    return taken;
}

// The bus is woken when half the buffer (or all that is left to take) fits again.
std::optional<ULONGLONG> ChipUart::RoomDue(size_t count, ULONGLONG now) {
    CatchUp(now);
    // With a full 256-byte buffer and a count of 300, 128 bytes are wanted, so the answer lies 128
    // characters after the transmit clock.
    const size_t wanted = std::min(count, transmitSize_ / 2);
    const size_t room = transmitSize_ - transmit_.size();
    if (room >= wanted) return now;
    if (!transmitting()) return std::nullopt;
    return tickAtOrAfter(transmitClock_ + double(wanted - room) * characterTime_, now);
}

size_t ChipUart::comingBytes() const {
    if (loopBack_) return transmitting() ? transmit_.size() : 0;
    return farEndSending() ? farEnd_.size() : 0;
}

double ChipUart::arrivalOf(size_t count) const {
    return (loopBack_ ? transmitClock_ : farEndClock_) + double(count) * characterTime_;
}

bool ChipUart::lineQuiet(ULONGLONG now) const { return double(now) - lastArrival_ >= quietTime(); }

ChipUart::ReadAnswer ChipUart::AnswerRead(UCHAR* buffer, ULONG length, ULONG filled,
                                          ULONGLONG now) {
    CatchUp(now);
    while (filled < length) {
        if (receive_.empty()) {
            // after full packets, a quiet line ends the transfer with an empty packet
            if (filled > 0 && lineQuiet(now)) return {filled, true};
            break;
        }
        const ULONG room = length - filled;
        const ULONG packet = ULONG(std::min<size_t>({packetSize, room, receive_.size()}));
        // A short packet would end the transfer, so it waits for a quiet line unless it fills the
        // remaining room. With 150 bytes buffered and a length of 200, two packets of 64 go out
        // and the last 22 wait.
        if (packet < packetSize && packet < room && !lineQuiet(now)) break;  // more is coming
        std::copy_n(receive_.begin(), packet, buffer + filled);
        receive_.erase(receive_.begin(), receive_.begin() + packet);
        filled += packet;
        // Emptying the buffer below the mark turns RTS back on, which the loop-back plug passes to
        // CTS.
        noteLines();
        if (packet < packetSize) return {filled, true};
    }
    return {filled, filled == length};
}

// The bus is woken when a quarter of the receive buffer (or all the transfer still takes) is there.
std::optional<ULONGLONG> ChipUart::ReadDue(ULONG length, ULONG filled, ULONGLONG now) {
    CatchUp(now);
    // Needs filled to be no more than length, as the unsigned difference would wrap.
    const size_t wanted =
        std::min<size_t>(std::max<size_t>(packetSize, receiveSize_ / 4), length - filled);
    const size_t have = receive_.size();
    if (have >= wanted) return now;
    const size_t coming = comingBytes();
    if (have + coming >= wanted) return tickAtOrAfter(arrivalOf(wanted - have), now);
    // Once part of the transfer is filled, a time is still due, because an empty packet has to end
    // it after the quiet period.
    if (have + coming == 0 && filled == 0) return std::nullopt;
    // Too few bytes are coming, so the transfer ends by silence: with five on their way, that is
    // eight character times after the sending clock.
    const double last = coming > 0 ? arrivalOf(coming) : lastArrival_;
    return tickAtOrAfter(last + quietTime(), now);
}

bool ChipUart::HasStatusPacket(ULONGLONG now) {
    CatchUp(now);
    return statusPending_;
}

std::optional<StatusPacket> ChipUart::TakeStatusPacket(ULONGLONG now) {
    CatchUp(now);
    if (!statusPending_) return std::nullopt;
    StatusPacket packet = {0xA1, 0x20, 0, 0, 0, 0, 2, 0};  // serial-state notification
    // Uses the noted lines, so levels and change bits agree: CTS and DSR both coming on from all
    // off gives 0x33.
    packet[8] = UCHAR(lineBits(linesNoted_) | deltas_);
    packet[9] = overrunPending_ ? status::overrun : 0;
    deltas_ = 0;
    overrunPending_ = statusPending_ = false;
    return packet;
}

void ChipUart::Send(const UCHAR* data, size_t count, ULONGLONG now) {
    CatchUp(now);
    farEnd_.insert(farEnd_.end(), data, data + count);
}

std::vector<UCHAR> ChipUart::TakeOutput(ULONGLONG now) {
    CatchUp(now);
    std::vector<UCHAR> taken;
    taken.swap(output_);
    return taken;
}

void ChipUart::SetFarEndLines(ModemLines lines, ULONGLONG now) {
    CatchUp(now);
    farEndLines_ = lines;
    noteLines();
}

void ChipUart::SetFarEndFollowsRts(bool follows, ULONGLONG now) {
    CatchUp(now);
    farEndFollowsRts_ = follows;
}

void ChipUart::SetLoopBack(bool on, ULONGLONG now) {
    // Bytes already due go to the old destination first; those still queued follow the new wiring.
    CatchUp(now);
    loopBack_ = on;
    noteLines();
}
}  // namespace sim
