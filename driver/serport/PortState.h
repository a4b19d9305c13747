// One open port's queues, modem status and counters, shared by the program's calls (at
// PASSIVE_LEVEL, where they may wait) and brx2com's callbacks (a bus thread at DISPATCH_LEVEL,
// where nothing may wait; the device's worker thread). The queues are guarded by a spin lock;
// waits are on kernel events, so their time limits run on the kernel clock.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "driver/kernel/Dispatcher.h"
#include "driver/kernel/SpinLock.h"
#include "driver/serport/ByteRing.h"
#include "driver/serport/LineSettings.h"

namespace serport {
using Timeout = std::chrono::milliseconds;
inline constexpr Timeout kNoTimeLimit = Timeout::max();

enum class IoStatus { Done, TimedOut, CableRemoved, Closed };
struct IoResult {
    size_t bytes = 0;
    IoStatus status = IoStatus::Done;
};

class PortState {
  public:
    PortState(LONG number, size_t receiveQueueSize, size_t transmitQueueSize,
              std::function<void(LONG)> cableRemoved);

    LONG Number() const { return number_; }

    // From brx2com.
    void Received(const UCHAR* data, ULONG count);
    void StatusReported(USHORT statusWord);
    // The worker asks for data: hands the front of the transmit queue to the cable, one chunk.
    void TransmitRequested();
    void CableRemoved();

    // From the program.
    IoResult Read(UCHAR* data, size_t capacity, Timeout timeout);
    // Queues all of `data` unless the time runs out first; the cable is asked to send at once.
    IoResult Write(const UCHAR* data, size_t count, Timeout timeout);
    IoStatus WaitForData(Timeout timeout);
    // Waits until every queued byte was handed to the cable.
    IoStatus Flush(Timeout timeout);
    void Close();  // wakes every wait; nothing more is queued or taken

    bool Removed() const { return removed_.load(); }
    bool Closed() const { return closed_.load(); }
    ModemStatus Modem() const { return DecodeModemStatus(statusWord_.load()); }
    size_t Available();
    PortStatistics Statistics();

  private:
    std::optional<IoStatus> endedLocked() const;  // Closed or CableRemoved, else none
    // Waits for `event` until `deadline` (kernel clock, none = no limit); false when it passed.
    static bool waitFor(PKEVENT event, std::optional<ULONGLONG> deadline);
    static std::optional<ULONGLONG> deadlineOf(Timeout timeout);
    void wakeAll();

    const LONG number_;
    const std::function<void(LONG)> cableRemoved_;
    KSPIN_LOCK lock_;
    ByteRing receive_, transmit_;
    std::vector<UCHAR> chunk_;  // the worker's copy of the chunk it hands over
    KEVENT dataArrived_, roomMade_;
    PortStatistics statistics_;
    std::atomic<USHORT> statusWord_{0};
    std::atomic<bool> removed_{false}, closed_{false};
};
}  // namespace serport
