/*
 * Moves bytes between the program and the cable through two rings. Arriving bytes enter the
 * receive ring and wake the readers; written bytes enter the transmit ring, the cable is kicked,
 * and its worker fetches them chunk by chunk through TransmitRequested. The blocking calls share
 * one pattern: under the lock they check the ring and whether the port has ended, clear an event
 * if they must wait, then wait with the lock released and start over. Their deadline is fixed
 * once, before the loop.
 */
#include "driver/serport/PortState.h"

#include <algorithm>

#include "driver/Brx2comServices.h"
#include "driver/kernel/Clock.h"

namespace serport {
namespace {
constexpr size_t chunkSize = 1024;  // one write transfer
// The interrupt time counts units of 100 ns.
constexpr ULONGLONG ticksPerMillisecond = 10000;
constexpr Timeout flushKick{100};  // a refused chunk is offered again this often
}  // namespace

PortState::PortState(LONG number, size_t receiveQueueSize, size_t transmitQueueSize,
                     std::function<void(LONG)> cableRemoved)
    : number_(number),
      cableRemoved_(std::move(cableRemoved)),
      receive_(receiveQueueSize),
      transmit_(transmitQueueSize),
      chunk_(chunkSize) {
    KeInitializeSpinLock(&lock_);
    // A notification event stays set until it is cleared and releases all its waiters, so a woken
    // call must look at the ring again: another thread may have been quicker.
    KeInitializeEvent(&dataArrived_, NotificationEvent, FALSE);
    KeInitializeEvent(&roomMade_, NotificationEvent, FALSE);
}

// Called at DISPATCH_LEVEL: copies and leaves. What does not fit is lost and counted.
void PortState::Received(const UCHAR* data, ULONG count) {
    {
        ksim::SpinLockGuard lock(lock_);
        if (removed_) {
            ++statistics_.callsAfterRemoval;
            return;
        }
        // With room for 16 bytes and 100 arriving, 16 are taken and 84 are added to
        // receiveOverflow.
        const size_t taken = receive_.Push(data, count);
        statistics_.bytesReceived += taken;
        statistics_.receiveOverflow += count - taken;
    }
    KeSetEvent(&dataArrived_, IO_NO_INCREMENT, FALSE);
}

void PortState::StatusReported(USHORT statusWord) {
    ksim::SpinLockGuard lock(lock_);
    if (removed_) {
        ++statistics_.callsAfterRemoval;
        return;
    }
    // Atomic, so Modem() reads it without taking the lock.
    statusWord_ = statusWord;
    ++statistics_.modemStatusReports;
    if (DecodeModemStatus(statusWord).lineErrors & kChipOverrun) ++statistics_.chipOverruns;
}

// Only the device's worker calls this, so one chunk at a time is in hand. A chunk the cable
// refuses (one is still on its way, or the device is stopping) stays queued: the cable asks
// again when it can take it.
void PortState::TransmitRequested() {
    size_t count;
    {
        ksim::SpinLockGuard lock(lock_);
        if (removed_) {
            ++statistics_.callsAfterRemoval;
            return;
        }
        if (closed_) return;
        count = transmit_.Peek(chunk_.data(), chunk_.size());
    }
    // The lock is free during the call and the bytes are still in the ring. Write only appends and
    // nothing else pops this ring, so the Pop below removes exactly the bytes handed over: 2500
    // queued bytes leave as 1024, 1024 and 452.
    if (count == 0 || !WriteForSerport(chunk_.data(), ULONG(count), number_)) return;
    {
        ksim::SpinLockGuard lock(lock_);
        transmit_.Pop(nullptr, count);
        statistics_.bytesSent += count;
    }
    KeSetEvent(&roomMade_, IO_NO_INCREMENT, FALSE);
}

void PortState::CableRemoved() {
    {
        ksim::SpinLockGuard lock(lock_);
        removed_ = true;
    }
    // The flag is set before the events, so a woken call sees it and ends instead of waiting
    // again. The program's function comes last, with the lock free, because it may ask this port
    // for its state.
    wakeAll();
    if (cableRemoved_) cableRemoved_(number_);
}

void PortState::Close() {
    {
        ksim::SpinLockGuard lock(lock_);
        closed_ = true;
    }
    wakeAll();
}

void PortState::wakeAll() {
    KeSetEvent(&dataArrived_, IO_NO_INCREMENT, FALSE);
    KeSetEvent(&roomMade_, IO_NO_INCREMENT, FALSE);
}

// The caller holds lock_. A port that is both closed and removed reports Closed.
std::optional<IoStatus> PortState::endedLocked() const {
    if (closed_) return IoStatus::Closed;
    if (removed_) return IoStatus::CableRemoved;
    return std::nullopt;
}

// The result is a point in time, so wake-ups in a loop do not lengthen the limit. 500 ms gives now
// plus 5000000 ticks; zero or a negative timeout gives now, which turns the call into a poll.
std::optional<ULONGLONG> PortState::deadlineOf(Timeout timeout) {
    if (timeout == kNoTimeLimit) return std::nullopt;
    return KeQueryInterruptTime() +
           ULONGLONG(std::max<LONGLONG>(timeout.count(), 0)) * ticksPerMillisecond;
}

bool PortState::waitFor(PKEVENT event, std::optional<ULONGLONG> deadline) {
    if (!deadline) {
        KeWaitForSingleObject(event, Executive, KernelMode, FALSE, nullptr);
        return true;
    }
    const ULONGLONG now = KeQueryInterruptTime();
    if (now >= *deadline) return false;
    // The kernel takes a negative value as a time relative to now: 3000000 ticks left become
    // -3000000, a wait of 300 ms.
    LARGE_INTEGER left{-LONGLONG(*deadline - now)};
    return KeWaitForSingleObject(event, Executive, KernelMode, FALSE, &left) == STATUS_SUCCESS;
}

// Bytes still queued are read even after the cable went or the port closed.
IoResult PortState::Read(UCHAR* data, size_t capacity, Timeout timeout) {
    const auto deadline = deadlineOf(timeout);
    for (;;) {
        {
            ksim::SpinLockGuard lock(lock_);
            if (const size_t taken = receive_.Pop(data, capacity); taken > 0 || capacity == 0)
                return {taken, IoStatus::Done};
            if (const auto ended = endedLocked()) return {0, *ended};
            // Cleared under the lock, after the ring was seen empty: bytes pushed later set the
            // event again, so the wait below returns.
            KeClearEvent(&dataArrived_);
        }
        if (!waitFor(&dataArrived_, deadline)) return {0, IoStatus::TimedOut};
    }
}

IoStatus PortState::WaitForData(Timeout timeout) {
    const auto deadline = deadlineOf(timeout);
    for (;;) {
        {
            ksim::SpinLockGuard lock(lock_);
            if (!receive_.Empty()) return IoStatus::Done;
            if (const auto ended = endedLocked()) return *ended;
            KeClearEvent(&dataArrived_);
        }
        if (!waitFor(&dataArrived_, deadline)) return IoStatus::TimedOut;
    }
}

IoResult PortState::Write(const UCHAR* data, size_t count, Timeout timeout) {
    const auto deadline = deadlineOf(timeout);
    size_t queued = 0;
    for (;;) {
        size_t taken;
        {
            ksim::SpinLockGuard lock(lock_);
            if (const auto ended = endedLocked()) return {queued, *ended};
            taken = transmit_.Push(data + queued, count - queued);
            queued += taken;
            if (queued < count) KeClearEvent(&roomMade_);
        }
        if (taken > 0) KickTxForSerport(number_);
        if (queued == count) return {queued, IoStatus::Done};
        // After a timeout the bytes counted in the result stay queued, so a caller that tries
        // again must start behind them.
        if (!waitFor(&roomMade_, deadline)) return {queued, IoStatus::TimedOut};
    }
}

// The cable is asked again now and then: a chunk it refused for want of memory is not asked
// for by anything else.
IoStatus PortState::Flush(Timeout timeout) {
    const auto deadline = deadlineOf(timeout);
    for (;;) {
        {
            ksim::SpinLockGuard lock(lock_);
            if (transmit_.Empty()) return IoStatus::Done;
            if (const auto ended = endedLocked()) return *ended;
            KeClearEvent(&roomMade_);
        }
        KickTxForSerport(number_);
        const auto kickAt = deadlineOf(flushKick);
        // Only the caller's own deadline ends the flush; a wait cut short for the next kick just
        // loops. If nothing is sent, a limit of 250 ms is waited out as 100, 100 and 50 ms.
        const bool limited = deadline && *deadline <= *kickAt;
        if (!waitFor(&roomMade_, limited ? deadline : kickAt) && limited) return IoStatus::TimedOut;
    }
}

size_t PortState::Available() {
    ksim::SpinLockGuard lock(lock_);
    return receive_.Size();
}

PortStatistics PortState::Statistics() {
    ksim::SpinLockGuard lock(lock_);
    return statistics_;
}
}  // namespace serport
