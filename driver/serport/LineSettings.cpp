/*
 * Translates between the raw bytes exchanged with brx2com and the typed line settings and modem
 * status. EncodeLine and DecodeLine share the offsets below, so both must change together.
 */
#include "driver/serport/LineSettings.h"

#include <cstring>

namespace serport {
namespace {
constexpr size_t baudRateAt = 4;
constexpr size_t dataBitsAt = 22;
constexpr size_t parityAt = 23;
constexpr size_t stopBitsAt = 24;
constexpr UCHAR ctsBit = 0x10, dsrBit = 0x20, riBit = 0x40, dcdBit = 0x80;
}  // namespace

// For example, 0x0230 gives CTS and DSR set, RI and DCD clear, and lineErrors 0x02; the four
// change bits are dropped.
ModemStatus DecodeModemStatus(USHORT statusWord) {
    const UCHAR lines = UCHAR(statusWord);
    return {.cts = (lines & ctsBit) != 0,
            .dsr = (lines & dsrBit) != 0,
            .ri = (lines & riBit) != 0,
            .dcd = (lines & dcdBit) != 0,
            .lineErrors = UCHAR(statusWord >> 8)};
}

SerialStateBlock EncodeLine(const LineSettings& settings) {
    SerialStateBlock block{};
    block[0] = UCHAR(block.size());  // the block's length, as its first field
    // Copied in the machine's byte order: on little-endian Windows, 9600 (0x2580) becomes 80 25 00
    // 00 at offsets 4 to 7. Bytes not written here stay zero.
    std::memcpy(block.data() + baudRateAt, &settings.baudRate, sizeof settings.baudRate);
    block[dataBitsAt] = settings.dataBits;
    block[parityAt] = UCHAR(settings.parity);
    block[stopBitsAt] = UCHAR(settings.stopBits);
    return block;
}

LineSettings DecodeLine(const SerialStateBlock& block) {
    LineSettings settings;
    std::memcpy(&settings.baudRate, block.data() + baudRateAt, sizeof settings.baudRate);
    settings.dataBits = block[dataBitsAt];
    settings.parity = Parity(block[parityAt]);
    settings.stopBits = StopBits(block[stopBitsAt]);
    return settings;
}

std::string PortName(LONG number) { return "COM" + std::to_string(number); }
}  // namespace serport
