// Any byte stream, fed in pieces of varying size, must assemble and decode without fault, and
// give exactly the readings that arrived whole.
#include <algorithm>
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
    if (assembler.BytesReceived() + assembler.ExtraBytesIgnored() != stream.size()) std::abort();
    if (assembler.BytesReceived() > assembler.BytesExpected()) std::abort();

    // Each file holds as many texts as its count allows and whole readings arrived, at most 100;
    // the whole readings past row 100 are counted as dropped.
    const DecodedReadings assembled = assembler.Decode(units, resolution);
    const auto bytes = assembler.Bytes();
    std::size_t available =
        bytes.size() < kReplyCountBytes ? 0 : (bytes.size() - kReplyCountBytes) / 2;
    for (int file = 0; file < kGaugeFileCount; ++file) {
        const std::size_t count = bytes.size() < kReplyCountBytes ? 0 : bytes[file];
        const std::size_t arrived = std::min(count, available);
        available -= arrived;
        const std::size_t kept = std::min<std::size_t>(arrived, kRowsPerFile);
        if (assembled.files[file].size() != kept) std::abort();
        if (assembled.dropped[file] != arrived - kept) std::abort();
    }
    ReadingGridCells table = ClearedReadingTable();
    WriteDecodedReadings(assembled, table);
    return 0;
}
