// What a program set on the terminal, in the serial port's terms: the line (rate, character
// size, parity, stop bits) and RTS/CTS flow control.
#pragma once

#include <termios.h>

#include "driver/serport/LineSettings.h"

struct TerminalLine {
    serport::LineSettings line;
    serport::FlowControl flow = serport::FlowControl::None;
    bool operator==(const TerminalLine&) const = default;
};

// `speed` is the terminal's output rate in bits per second (TerminalSpeed.h reads it exactly;
// termios keeps only a code for it).
TerminalLine LineFromTermios(const termios& settings, unsigned speed);
