#include <cstring>
#include <string_view>

#include "driver/Brx2comServices.h"

namespace {
constexpr size_t FIELD_MAX = 21;
constexpr long long LONG_LIMIT = 2147483648LL;  // 2^31

// A decimal number with an optional sign that fits a signed 32-bit value; its bit pattern is
// kept, so a code with bit 31 set is written as a negative number.
bool parseNumber(std::string_view field, ULONG& value) {
    const bool negative = !field.empty() && field.front() == '-';
    if (!field.empty() && (field.front() == '-' || field.front() == '+')) field.remove_prefix(1);
    if (field.empty()) return false;
    long long magnitude = 0;
    for (char c : field) {
        if (c < '0' || c > '9') return false;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > LONG_LIMIT) return false;
    }
    if (!negative && magnitude == LONG_LIMIT) return false;
    value = ULONG(negative ? -magnitude : magnitude);
    return true;
}
}  // namespace

// Entries are "rate,code" separated by single spaces. The text is read no further than its
// first EXT_BAUD_RATE_TEXT_MAX characters, so a longer text is taken as cut there.
ULONG USB2SER_ParseExtBaudRates(const char* Text, BAUD_RATE_ENTRY* Table) {
    if (Text == nullptr) return 0;
    const std::string_view text(Text, strnlen(Text, EXT_BAUD_RATE_TEXT_MAX));
    ULONG stored = 0;
    size_t entry = 0;
    for (;;) {
        const size_t comma = text.find(',', entry);
        if (comma == std::string_view::npos) return 0;
        const size_t space = text.find(' ', comma + 1);
        const size_t end = space == std::string_view::npos ? text.size() : space;
        const std::string_view rateField = text.substr(entry, comma - entry);
        const std::string_view codeField = text.substr(comma + 1, end - comma - 1);
        BAUD_RATE_ENTRY parsed;
        if (rateField.size() > FIELD_MAX || codeField.size() > FIELD_MAX ||
            !parseNumber(rateField, parsed.Rate) || !parseNumber(codeField, parsed.Code))
            return 0;
        Table[stored++] = parsed;
        if (space == std::string_view::npos || stored == EXT_BAUD_RATE_MAX) return stored;
        entry = space + 1;
    }
}
