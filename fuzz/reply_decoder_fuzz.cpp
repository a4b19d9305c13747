// Any byte stream, fed in pieces of varying size, must assemble and decode without fault, and
// the assembler must agree with decoding the bytes in one piece.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "acquisition/GaugeReply.h"
#include "acquisition/ReplyAssembler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int units = data[0] & 1;
    const int resolution = (data[0] >> 1) & 1;
    const std::size_t chunk = 1 + (data[0] >> 2);
    const std::span<const std::uint8_t> stream(data + 1, size - 1);

    ReplyAssembler assembler;
    for (std::size_t offset = 0; offset < stream.size(); offset += chunk) {
        assembler.Feed(stream.subspan(offset, std::min(chunk, stream.size() - offset)));
    }
    const DecodedReadings whole = DecodeGaugeReply(assembler.Bytes(), units, resolution);
    const DecodedReadings assembled = assembler.Decode(units, resolution);
    if (whole.files != assembled.files) std::abort();
    if (assembler.BytesReceived() + assembler.ExtraBytesIgnored() != stream.size()) std::abort();
    if (assembler.BytesReceived() > assembler.BytesExpected()) std::abort();
    for (const auto& file : assembled.files) {
        if (file.size() > kRowsPerFile) std::abort();
    }
    ReadingGridCells table = ClearedReadingTable();
    WriteDecodedReadings(assembled, table);
    return 0;
}
