// A gauge at the far end of the simulated cable: it answers every request byte "A" with the
// reply of its readings, which the chip receives at the line rate the driver set. For tests
// it can stay silent, or have the cable pulled out part of the way through a reply.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "driver/sim/SerialSide.h"

class GaugeFarEnd {
  public:
    struct Faults {
        bool silent = false;
        std::optional<std::size_t> pullAfterBytes;
    };
    GaugeFarEnd(sim::SerialSide& side, std::vector<std::uint8_t> reply, Faults faults,
                std::function<void()> pullCable);

    // What the chip sent on the line.
    void Heard(const std::vector<UCHAR>& bytes);
    void LineChanged(double characterSeconds) { characterSeconds_ = characterSeconds; }

  private:
    void answer();

    sim::SerialSide& side_;
    const std::vector<std::uint8_t> reply_;
    const Faults faults_;
    std::function<void()> pullCable_;
    std::atomic<double> characterSeconds_{10.0 / 9600};
    bool pulled_ = false;
};
