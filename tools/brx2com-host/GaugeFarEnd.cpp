#include "tools/brx2com-host/GaugeFarEnd.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {
constexpr UCHAR kRequest = 'A';
// After the last byte sent before a pull: time for it to reach the program.
constexpr auto kPullGrace = std::chrono::milliseconds(100);
}  // namespace

GaugeFarEnd::GaugeFarEnd(sim::SerialSide& side, std::vector<std::uint8_t> reply, Faults faults,
                         std::function<void()> pullCable)
    : side_(side), reply_(std::move(reply)), faults_(faults), pullCable_(std::move(pullCable)) {
    // A gauge that is switched on: ready to send, data set ready, carrier.
    side_.SetLines({.cts = true, .dsr = true, .dcd = true});
}

void GaugeFarEnd::Heard(const std::vector<UCHAR>& bytes) {
    const auto requests = std::count(bytes.begin(), bytes.end(), kRequest);
    for (auto i = 0; i < requests && !faults_.silent && !pulled_; ++i) answer();
}

void GaugeFarEnd::answer() {
    if (!faults_.pullAfterBytes) {
        side_.Send(reply_);
        return;
    }
    const std::size_t count = std::min(*faults_.pullAfterBytes, reply_.size());
    side_.Send({reply_.begin(), reply_.begin() + static_cast<std::ptrdiff_t>(count)});
    std::this_thread::sleep_for(std::chrono::duration<double>(count * characterSeconds_.load()) +
                                kPullGrace);
    pulled_ = true;
    pullCable_();
}
