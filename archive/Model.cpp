/*
 * Converts units and reading texts between their stored form and values, and counts a survey's
 * measurements. Reading texts go through Trimmed and ParsePlainDecimal before the
 * greater-than-zero test. MeasurementCount never parses again: it trusts that `thickness` was set
 * by that same rule.
 */
#include "archive/Model.h"

#include "archive/PlainDecimal.h"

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

}  // namespace

std::optional<double> MeasurementOf(std::string_view text) {
    const std::optional<double> value = ParsePlainDecimal(Trimmed(text), LeadingSign::PlusOrMinus);
    // " +12.3 " gives 12.3, while "0" and "-1" parse as numbers and are turned away here.
    if (!value || !(*value > 0)) return std::nullopt;
    return value;
}

int MeasurementCount(const Survey& survey) {
    int count = 0;
    for (const Reading& reading : survey.readings) {
        if (reading.thickness) ++count;
    }
    return count;
}

}  // namespace archive
