// Numbers given as option values on the command lines of the tools: the whole text must be a
// number, so "12x" or "" is refused rather than read as 12 or 0.
#pragma once

#include <charconv>
#include <cstddef>
#include <optional>
#include <string>

namespace options {
inline bool ParseCount(const std::string& text, std::size_t& value) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end && !text.empty();
}

inline bool StoreCount(const std::string& text, std::optional<std::size_t>& target) {
    std::size_t value = 0;
    if (!ParseCount(text, value)) return false;
    target = value;
    return true;
}
}  // namespace options
