#include "tools/gauge-sim/ReplySender.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr auto kByteTimeNs = static_cast<std::int64_t>(kByteTimeSeconds * 1e9);
constexpr std::int64_t kHangUpGraceNs = 100'000'000;

std::int64_t Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * kNanosecondsPerSecond + now.tv_nsec;
}

void SleepUntil(std::int64_t instantNs) {
    const timespec until{static_cast<time_t>(instantNs / kNanosecondsPerSecond),
                         static_cast<long>(instantNs % kNanosecondsPerSecond)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

}  // namespace

SendOutcome SendReply(GaugeLine& line, const std::vector<std::uint8_t>& reply, bool pacing,
                      const SimFaults& faults) {
    std::size_t length = std::min(reply.size(), faults.stopAfterBytes.value_or(reply.size()));
    const bool hangUp = faults.hangUpAfterBytes && *faults.hangUpAfterBytes < length;
    if (hangUp) length = *faults.hangUpAfterBytes;
    const std::int64_t pauseNs = static_cast<std::int64_t>(faults.pauseMs) * 1'000'000;
    // Each byte goes out when the line would have finished carrying it, counted from the
    // start of the reply, so small delays in waking up never add up over a long reply.
    const std::int64_t start = Now();
    for (std::size_t i = 0; i < length; ++i) {
        std::int64_t due = start + static_cast<std::int64_t>(i + 1) * kByteTimeNs;
        const bool paused = faults.pauseAfterBytes && i >= *faults.pauseAfterBytes;
        if (paused) due += pauseNs;
        if (pacing || (paused && i == *faults.pauseAfterBytes)) SleepUntil(due);
        if (!line.Send(&reply[i], 1)) return SendOutcome::LineFailed;
    }
    if (hangUp) {
        // Let the client take what was sent before the line goes dead.
        SleepUntil(Now() + kHangUpGraceNs);
        line.HangUp();
        return SendOutcome::HungUp;
    }
    return SendOutcome::Sent;
}
