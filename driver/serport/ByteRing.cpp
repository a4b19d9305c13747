/*
 * Moves bytes in and out of a circular buffer described by the front index and the size; the write
 * position is derived from both. Keeping the size tells a full ring from an empty one.
 */
#include "driver/serport/ByteRing.h"

#include <algorithm>
#include <cstring>

namespace serport {
size_t ByteRing::Push(const UCHAR* data, size_t count) {
    const size_t taken = std::min(count, Room());
    size_t tail = (head_ + size_) % bytes_.size();
    size_t copied = 0;
    while (copied < taken) {
        // A run stops at the buffer's end: with capacity 8, head 6 and size 1, pushing 3 bytes
        // writes one at index 7, then two from index 0.
        const size_t run = std::min(taken - copied, bytes_.size() - tail);
        std::memcpy(bytes_.data() + tail, data + copied, run);
        copied += run;
        tail = (tail + run) % bytes_.size();
    }
    size_ += taken;
    return taken;
}

size_t ByteRing::Peek(UCHAR* data, size_t count) const {
    const size_t given = std::min(count, size_);
    size_t at = head_;
    size_t copied = 0;
    while (copied < given) {
        const size_t run = std::min(given - copied, bytes_.size() - at);
        std::memcpy(data + copied, bytes_.data() + at, run);
        copied += run;
        at = (at + run) % bytes_.size();
    }
    return given;
}

size_t ByteRing::Pop(UCHAR* data, size_t count) {
    const size_t given = data != nullptr ? Peek(data, count) : std::min(count, size_);
    head_ = size_ == given ? 0 : (head_ + given) % bytes_.size();
    size_ -= given;
    return given;
}
}  // namespace serport
