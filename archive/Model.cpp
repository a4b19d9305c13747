#include "archive/Model.h"

#include <charconv>

namespace archive {

std::string_view UnitsText(Units units) { return units == Units::Inches ? "in" : "mm"; }

std::optional<Units> ParseUnits(std::string_view text) {
    if (text == "mm") return Units::Millimetres;
    if (text == "in") return Units::Inches;
    return std::nullopt;
}

namespace {

std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool IsPlainDecimal(std::string_view text) {
    bool digits = false;
    bool point = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else if (!(i == 0 && (c == '+' || c == '-'))) {
            return false;
        }
    }
    return digits;
}

}  // namespace

std::optional<double> MeasurementOf(std::string_view text) {
    std::string_view number = Trimmed(text);
    // from_chars takes no leading '+'; plain decimals only (no exponents, no "inf" or "nan").
    if (!IsPlainDecimal(number)) return std::nullopt;
    if (number.front() == '+') number.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size() || !(value > 0)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace archive
