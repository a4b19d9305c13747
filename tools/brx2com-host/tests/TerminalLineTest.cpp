// What a program sets in termios, as the line and flow control the port gets. A pseudo-terminal
// holds only 8 data bits without parity, so the other sizes and the parities are checked here.
#include <gtest/gtest.h>

#include "tools/brx2com-host/TerminalLine.h"

namespace {
using serport::FlowControl;
using serport::LineSettings;
using serport::Parity;
using serport::StopBits;

TEST(TerminalLine, MapsCharacterSizeParityStopBitsAndFlowControl) {
    const struct {
        const char* name;
        tcflag_t cflag;
        unsigned speed;
        TerminalLine expected;
    } cases[] = {
        {"9600 8N1", CS8, 9600, {{9600, 8, Parity::None, StopBits::One}, FlowControl::None}},
        {"19200 7E1", CS7 | PARENB, 19200, {{19200, 7, Parity::Even, StopBits::One}}},
        {"300 5O2", CS5 | PARENB | PARODD | CSTOPB, 300, {{300, 5, Parity::Odd, StopBits::Two}}},
        {"6M 6M1",
         CS6 | PARENB | PARODD | CMSPAR,
         6000000,
         {{6000000, 6, Parity::Mark, StopBits::One}}},
        {"115200 8S1", CS8 | PARENB | CMSPAR, 115200, {{115200, 8, Parity::Space, StopBits::One}}},
        {"odd without parity on", CS8 | PARODD | CMSPAR, 9600, {{9600, 8, Parity::None}}},
        {"RTS/CTS", CS8 | CRTSCTS, 921600, {{921600, 8}, FlowControl::Hardware}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        termios settings{};
        settings.c_cflag = c.cflag | CREAD | CLOCAL;
        const TerminalLine line = LineFromTermios(settings, c.speed);
        EXPECT_EQ(line.line, c.expected.line);
        EXPECT_EQ(line.flow, c.expected.flow);
    }
}
}  // namespace
