// The one reading of a decimal number in the archive: digits with at most one point, no
// exponent, no "inf" or "nan", the whole text, read the same in every locale.
#pragma once

#include <optional>
#include <string_view>

namespace archive {

enum class LeadingSign {
    MinusOnly,    // CSV fields: what the archive writes
    PlusOrMinus,  // reading texts: a gauge or another program may write "+12.3"
};

std::optional<double> ParsePlainDecimal(std::string_view text, LeadingSign sign);

}  // namespace archive
