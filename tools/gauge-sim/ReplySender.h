// Sends one reply over the gauge's line byte by byte at the wire rate of 9600 baud 8N1, with
// the faults gauge-sim was asked to play.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/gauge-sim/GaugeLine.h"
#include "tools/gauge-sim/SimOptions.h"

// 1 start bit, 8 data bits, 1 stop bit at 9600 baud.
inline constexpr double kByteTimeSeconds = 10.0 / 9600.0;

enum class SendOutcome { Sent, HungUp, LineFailed };

SendOutcome SendReply(GaugeLine& line, const std::vector<std::uint8_t>& reply, bool pacing,
                      const SimFaults& faults);
