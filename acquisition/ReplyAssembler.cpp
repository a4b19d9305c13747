/*
 * Gathers a reply from pieces of any size: the leading counts give the total length, and bytes
 * past it are counted but not stored. Completeness, decoding and progress text all work from that
 * one buffer. Reset must come before the next reply, or its bytes are taken as part of the last
 * one.
 */
#include "acquisition/ReplyAssembler.h"

#include <algorithm>

namespace {

// Copies without checking the length, so CountsKnown() must hold first.
ReplyCounts CountsOf(std::span<const std::uint8_t> bytes) {
    ReplyCounts counts{};
    std::copy_n(bytes.begin(), counts.size(), counts.begin());
    return counts;
}

}  // namespace

void ReplyAssembler::Feed(std::span<const std::uint8_t> bytes) {
    std::size_t taken = 0;
    // The counts decide how much belongs to the reply, so they are taken first.
    while (taken < bytes.size() && !CountsKnown()) received_.push_back(bytes[taken++]);
    const std::size_t wanted = BytesExpected() - received_.size();
    const std::size_t kept = std::min(wanted, bytes.size() - taken);
    received_.insert(received_.end(), bytes.begin() + taken, bytes.begin() + taken + kept);
    // With 10 bytes wanted and 12 left, 10 are kept and 2 counted here.
    extraBytes_ += bytes.size() - taken - kept;
}

bool ReplyAssembler::IsComplete() const {
    return CountsKnown() && received_.size() == BytesExpected();
}

std::size_t ReplyAssembler::BytesExpected() const {
    if (!CountsKnown()) return kReplyCountBytes;
    return ExpectedReplyLength(CountsOf(received_));
}

DecodedReadings ReplyAssembler::Decode(int units, int resolution) const {
    return DecodeGaugeReply(received_, units, resolution);
}

std::wstring ReplyAssembler::ArrivedText() const {
    const std::wstring expected = std::to_wstring(BytesExpected());
    return std::to_wstring(BytesReceived()) + L" of " +
           (CountsKnown() ? expected : L"at least " + expected) + L" bytes";
}

void ReplyAssembler::Reset() {
    received_.clear();
    extraBytes_ = 0;
}
