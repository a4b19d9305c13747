#include "archive/Csv.h"

#include <charconv>

#include "archive/PlainDecimal.h"

namespace archive {

CsvError::CsvError(int line, int column, const std::string& problem)
    : std::runtime_error("line " + std::to_string(line) +
                         (column > 0 ? ", column " + std::to_string(column) : std::string()) +
                         ": " + problem),
      line_(line),
      column_(column),
      problem_(problem) {}

CsvReader::CsvReader(std::string_view bytes) : bytes_(bytes) {
    if (bytes_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
}

bool CsvReader::Next(std::vector<std::string>& fields) {
    fields.clear();
    // Skip empty lines.
    while (pos_ < bytes_.size() && (bytes_[pos_] == '\n' || bytes_[pos_] == '\r')) {
        if (bytes_[pos_] == '\n') ++currentLine_;
        ++pos_;
    }
    if (pos_ >= bytes_.size()) return false;
    recordLine_ = currentLine_;
    std::string field;
    bool quoted = false;
    bool wasQuoted = false;
    while (pos_ < bytes_.size()) {
        const char c = bytes_[pos_++];
        if (quoted) {
            if (c == '"' && pos_ < bytes_.size() && bytes_[pos_] == '"') {
                field += '"';
                ++pos_;
            } else if (c == '"') {
                quoted = false;
            } else {
                if (c == '\n') ++currentLine_;
                field += c;
            }
        } else if (c == '"' && field.empty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else if (c == ',') {
            fields.push_back(std::move(field));
            field.clear();
            wasQuoted = false;
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && pos_ < bytes_.size() && bytes_[pos_] == '\n') ++pos_;
            ++currentLine_;
            break;
        } else if (wasQuoted || c == '"') {
            throw CsvError(currentLine_, static_cast<int>(fields.size()) + 1,
                           "a quote in the middle of a field; quote the whole field and double "
                           "the quotes inside it");
        } else {
            field += c;
        }
    }
    if (quoted) {
        throw CsvError(recordLine_, static_cast<int>(fields.size()) + 1,
                       "a quoted field is never closed; add the closing quote");
    }
    fields.push_back(std::move(field));
    return true;
}

CsvColumns::CsvColumns(const std::vector<std::string>& header,
                       const std::vector<std::string>& required,
                       const std::vector<std::string>& optional)
    : width_(header.size()) {
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (!index_.emplace(header[i], i).second) {
            throw CsvError(1, static_cast<int>(i) + 1,
                           "the header names the column \"" + header[i] + "\" twice");
        }
    }
    for (const std::string& name : required) {
        if (!index_.contains(name)) {
            throw CsvError(
                1, 0,
                "the header has no column \"" + name + "\"; the first line must name the columns");
        }
    }
    // Keep only known columns so Field of an unknown name cannot pick an extra column.
    std::map<std::string, std::size_t> known;
    for (const auto& names : {required, optional}) {
        for (const std::string& name : names) {
            if (const auto found = index_.find(name); found != index_.end()) known.insert(*found);
        }
    }
    index_ = std::move(known);
}

const std::string& CsvColumns::Field(const std::vector<std::string>& fields,
                                     const std::string& name) const {
    static const std::string kEmpty;
    const auto found = index_.find(name);
    if (found == index_.end() || found->second >= fields.size()) return kEmpty;
    return fields[found->second];
}

int CsvColumns::Number(const std::string& name) const {
    const auto found = index_.find(name);
    return found == index_.end() ? 0 : static_cast<int>(found->second) + 1;
}

CsvError CsvColumns::Error(int line, const std::string& name, const std::string& problem) const {
    CsvError error(line, Number(name), "column " + name + ": " + problem);
    error.problem_ = problem;
    return error;
}

std::string CsvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::optional<double> ParseDecimal(std::string_view text) {
    return ParsePlainDecimal(text, LeadingSign::MinusOnly);
}

std::optional<int> ParseWholeNumber(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Room for the fixed form of any double.
constexpr std::size_t kNumberTextBytes = 512;

std::string ShortestText(double value) {
    char text[kNumberTextBytes];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    return std::string(text, result.ptr);
}

std::string FixedText(double value, int decimals) {
    char text[kNumberTextBytes];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return std::string(text, result.ptr);
}

}  // namespace archive
