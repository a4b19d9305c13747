// Collects a gauge reply as its bytes arrive. The caller feeds whatever the serial link
// delivered and decides the time-outs (no first byte in time, or a pause after the last one);
// the assembler only knows, from the five counts, when the reply is whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "acquisition/GaugeReply.h"

class ReplyAssembler {
  public:
    // Keeps the bytes that belong to the reply and ignores those after its end.
    void Feed(std::span<const std::uint8_t> bytes);
    void Feed(const std::uint8_t* data, std::size_t size) { Feed({data, size}); }

    bool IsComplete() const;
    bool CountsKnown() const { return received_.size() >= kReplyCountBytes; }
    std::size_t BytesReceived() const { return received_.size(); }
    // The full length once the counts arrived; until then the five count bytes.
    std::size_t BytesExpected() const;
    // Bytes fed after the reply was complete.
    std::size_t ExtraBytesIgnored() const { return extraBytes_; }
    std::span<const std::uint8_t> Bytes() const { return received_; }

    // The readings of a complete reply, or those that arrived whole in an incomplete one.
    DecodedReadings Decode(int units, int resolution) const;

    // How much of the reply arrived, for the user: "503 of 1005 bytes", or "3 of at least 5
    // bytes" while the counts are incomplete.
    std::wstring ArrivedText() const;

    // Ready for the next request.
    void Reset();

  private:
    std::vector<std::uint8_t> received_;
    std::size_t extraBytes_ = 0;
};
