// Any text given for the extended baud-rate table must parse without fault and without reading
// past its first 259 characters or its end; what it yields must be the same as for the text cut
// there, and the entries must read back the same from their own text form.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "driver/Brx2comServices.h"

namespace {
struct Parsed {
    ULONG count = 0;
    BAUD_RATE_ENTRY table[EXT_BAUD_RATE_MAX];
};

Parsed parse(const char* text) {
    Parsed parsed;
    parsed.count = USB2SER_ParseExtBaudRates(text, parsed.table);
    if (parsed.count > EXT_BAUD_RATE_MAX) std::abort();
    return parsed;
}

void requireSame(const Parsed& a, const Parsed& b) {
    if (a.count != b.count) std::abort();
    for (ULONG i = 0; i < a.count; ++i)
        if (a.table[i].Rate != b.table[i].Rate || a.table[i].Code != b.table[i].Code) std::abort();
}

std::string textOf(const Parsed& parsed) {
    std::string text;
    for (ULONG i = 0; i < parsed.count; ++i) {
        if (i > 0) text += ' ';
        text += std::to_string(LONG(parsed.table[i].Rate)) + ',' +
                std::to_string(LONG(parsed.table[i].Code));
    }
    return text;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Parsed whole = parse(text.c_str());

    const std::size_t cut =
        std::min<std::size_t>(std::strlen(text.c_str()), EXT_BAUD_RATE_TEXT_MAX);
    requireSame(whole, parse(text.substr(0, cut).c_str()));

    if (size >= EXT_BAUD_RATE_TEXT_MAX) {  // no terminator within reach: the cut ends the read
        auto unterminated = std::make_unique<char[]>(EXT_BAUD_RATE_TEXT_MAX);
        std::memcpy(unterminated.get(), data, EXT_BAUD_RATE_TEXT_MAX);
        requireSame(whole, parse(unterminated.get()));
    }

    if (whole.count > 0) requireSame(whole, parse(textOf(whole).c_str()));
    return 0;
}
