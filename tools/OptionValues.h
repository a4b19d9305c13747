// The command lines of the tools: options looked up in tables of flags and of options with a
// value, and numbers given as values (the whole text must be a number, so "12x" or "" is
// refused rather than read as 12 or 0).
#pragma once

#include <charconv>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace options {
template <typename Options>
using FlagHandlers = std::map<std::string, std::function<void(Options&)>>;
// A handler returns false for a value it cannot take.
template <typename Options>
using ValueHandlers = std::map<std::string, std::function<bool(Options&, const std::string&)>>;

// Applies every argument to `options` through the tables; returns the first problem in words,
// or "" when every argument was taken.
template <typename Options>
std::string Apply(const std::vector<std::string>& args, const FlagHandlers<Options>& flags,
                  const ValueHandlers<Options>& values, Options& options) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (const auto flag = flags.find(arg); flag != flags.end()) {
            flag->second(options);
        } else if (const auto value = values.find(arg); value != values.end()) {
            if (i + 1 == args.size()) return "the option " + arg + " needs a value";
            if (!value->second(options, args[++i]))
                return "invalid value \"" + args[i] + "\" for " + arg;
        } else {
            return "unknown option " + arg;
        }
    }
    return "";
}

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
