/*
 * Keeps the flag in a non-blocking eventfd counter: each raise adds one, and a single read resets
 * it to zero, however many raises came before.
 */
#include "tools/brx2com-host/EventSignal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

EventSignal::EventSignal() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error("cannot create an event descriptor");
}

EventSignal::~EventSignal() { ::close(fd_); }

void EventSignal::Raise() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(fd_, &one, sizeof one);
}

void EventSignal::Clear() {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto read = ::read(fd_, &count, sizeof count);
}
