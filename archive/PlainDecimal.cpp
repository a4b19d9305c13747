/*
 * Reads a decimal number in two steps: a check of the text's shape, then std::from_chars for the
 * value. The first step is needed because from_chars by itself also takes "1e5" and "inf".
 */
#include "archive/PlainDecimal.h"

#include <charconv>

namespace archive {

namespace {

bool HasPlainDecimalShape(std::string_view text, LeadingSign sign) {
    bool digits = false;
    bool point = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else if (!(i == 0 && (c == '-' || (c == '+' && sign == LeadingSign::PlusOrMinus)))) {
            return false;
        }
    }
    // One digit is enough: "5." and ".5" pass, while "", "-" and "." fail.
    return digits;
}

}  // namespace

std::optional<double> ParsePlainDecimal(std::string_view text, LeadingSign sign) {
    if (!HasPlainDecimalShape(text, sign)) return std::nullopt;
    // from_chars takes no leading '+'.
    if (text.front() == '+') text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too large for a double ends here as no value.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace archive
