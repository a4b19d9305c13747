// The terminal's exact rate in bits per second. termios holds only a code per listed rate;
// the kernel's second termios layout also holds any other rate (up to 6 Mbaud and beyond),
// which a program sets the same way.
#pragma once

#include <optional>

// Of the terminal behind `fd` (a pseudo-terminal's master reads its client side).
std::optional<unsigned> ReadTerminalSpeed(int fd);
// Sets both directions to `speed`; false when the terminal refused it.
bool WriteTerminalSpeed(int fd, unsigned speed);
