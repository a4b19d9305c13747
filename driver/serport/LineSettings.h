// What a program asks of a serial port: line settings, flow control, and what it learns back
// (modem status, counters), with the 48-byte serial state block brx2com exchanges them in.
#pragma once

#include <array>
#include <string>

#include "driver/kernel/KernelTypes.h"

namespace serport {
enum class Parity : UCHAR { None = 0, Odd = 1, Even = 2, Mark = 3, Space = 4 };
enum class StopBits : UCHAR { One = 0, OneAndHalf = 1, Two = 2 };

struct LineSettings {
    ULONG baudRate = 9600;
    UCHAR dataBits = 8;
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;
    bool operator==(const LineSettings&) const = default;
};

enum class FlowControl { None, Hardware, Software };

// The modem lines as the cable's chip last reported them.
struct ModemStatus {
    bool cts = false, dsr = false, ri = false, dcd = false;
    UCHAR lineErrors = 0;  // the chip's line-error bits of the same report
    bool operator==(const ModemStatus&) const = default;
};
// The chip's status word: byte 0 in the layout of a serial port's modem status register
// (0x10 CTS, 0x20 DSR, 0x40 RI, 0x80 DCD, low bits their changes), byte 1 line errors.
ModemStatus DecodeModemStatus(USHORT statusWord);

struct PortStatistics {
    ULONGLONG bytesReceived = 0;    // into the receive queue
    ULONGLONG bytesSent = 0;        // handed to the cable
    ULONGLONG receiveOverflow = 0;  // received while the receive queue was full: lost
    ULONGLONG chipOverruns = 0;     // reports from the chip that it lost received bytes
    ULONGLONG modemStatusReports = 0;
    ULONGLONG callsAfterRemoval = 0;  // from brx2com for the port after it reported removal
};

constexpr UCHAR kChipOverrun = 0x02;  // line-error bit: the chip's receive buffer overflowed

// The serial state block: baud rate at offset 4, data bits 22, parity 23, stop bits 24.
using SerialStateBlock = std::array<UCHAR, 48>;
SerialStateBlock EncodeLine(const LineSettings& settings);
LineSettings DecodeLine(const SerialStateBlock& block);

// "COM5" for port 5.
std::string PortName(LONG number);
}  // namespace serport
