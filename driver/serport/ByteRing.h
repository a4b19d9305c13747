// A byte queue of fixed capacity that never allocates after construction. Not synchronised:
// its owner holds a lock around every call.
#pragma once

#include <cstddef>
#include <vector>

#include "driver/kernel/KernelTypes.h"

namespace serport {
class ByteRing {
  public:
    explicit ByteRing(size_t capacity) : bytes_(capacity > 0 ? capacity : 1) {}

    size_t Size() const { return size_; }
    size_t Room() const { return bytes_.size() - size_; }
    bool Empty() const { return size_ == 0; }

    // Appends what fits; returns how many bytes it took.
    size_t Push(const UCHAR* data, size_t count);
    // Copies up to `count` bytes from the front without taking them.
    size_t Peek(UCHAR* data, size_t count) const;
    // Takes up to `count` bytes from the front (into `data` unless null).
    size_t Pop(UCHAR* data, size_t count);

  private:
    std::vector<UCHAR> bytes_;
    size_t head_ = 0;  // index of the front byte
    size_t size_ = 0;
};
}  // namespace serport
