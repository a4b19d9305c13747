/*
 * Translates the control flags of a termios into the serial port's line and flow settings, with
 * the rate supplied by the caller.
 */
#include "tools/brx2com-host/TerminalLine.h"

namespace {
UCHAR DataBits(tcflag_t cflag) {
    switch (cflag & CSIZE) {
        case CS5:
            return 5;
        case CS6:
            return 6;
        case CS7:
            return 7;
        default:
            return 8;
    }
}

serport::Parity ParityOf(tcflag_t cflag) {
    using serport::Parity;
    // Without PARENB the other two parity flags have no effect.
    if ((cflag & PARENB) == 0) return Parity::None;
    const bool odd = (cflag & PARODD) != 0;
    // CMSPAR makes the parity bit constant, and PARODD then chooses its value: set for mark, clear
    // for space.
    if (cflag & CMSPAR) return odd ? Parity::Mark : Parity::Space;
    return odd ? Parity::Odd : Parity::Even;
}
}  // namespace

TerminalLine LineFromTermios(const termios& settings, unsigned speed) {
    TerminalLine result;
    result.line.baudRate = speed;
    result.line.dataBits = DataBits(settings.c_cflag);
    result.line.parity = ParityOf(settings.c_cflag);
    // termios has a single flag here, so the result is one or two stop bits, never 1.5.
    result.line.stopBits =
        (settings.c_cflag & CSTOPB) ? serport::StopBits::Two : serport::StopBits::One;
    result.flow =
        (settings.c_cflag & CRTSCTS) ? serport::FlowControl::Hardware : serport::FlowControl::None;
    return result;
}
