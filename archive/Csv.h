// Comma-separated files as spreadsheets write them: quoted fields with doubled quotes and
// line breaks inside, CR LF or LF line ends, an optional UTF-8 byte order mark. Every refusal
// names its line and column.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace archive {

class CsvError : public std::runtime_error {
  public:
    // `column` is 1-based; 0 when the problem is the line as a whole.
    CsvError(int line, int column, const std::string& problem);

    int line() const { return line_; }
    int column() const { return column_; }
    // What is wrong, without the line and column (for a table that names its own cells).
    const std::string& problem() const { return problem_; }

  private:
    friend class CsvColumns;  // its refusals name the column in the message, not in problem()

    int line_;
    int column_;
    std::string problem_;
};

class CsvReader {
  public:
    // `bytes` must outlive the reader.
    explicit CsvReader(std::string_view bytes);

    // The next record's fields; false at the end. Empty lines are skipped.
    bool Next(std::vector<std::string>& fields);
    // The line the last record began on (1-based).
    int line() const { return recordLine_; }

  private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
    int currentLine_ = 1;
    int recordLine_ = 0;
};

// The columns of a file, found by the names of its header line (in any order; others are
// ignored).
class CsvColumns {
  public:
    // Refuses a header without every required name, or with a name twice.
    CsvColumns(const std::vector<std::string>& header, const std::vector<std::string>& required,
               const std::vector<std::string>& optional);

    // The field of the named column in `fields` (empty for an optional column not there).
    const std::string& Field(const std::vector<std::string>& fields, const std::string& name) const;
    // The 1-based column number of `name`, for messages.
    int Number(const std::string& name) const;
    // A refusal of the value in column `name` on `line`.
    CsvError Error(int line, const std::string& name, const std::string& problem) const;

  private:
    std::map<std::string, std::size_t> index_;
    std::size_t width_ = 0;
};

// `text` as one CSV field: quoted when it holds a comma, quote or line break.
std::string CsvField(std::string_view text);

// A decimal number (no exponent), the whole field; nothing otherwise.
std::optional<double> ParseDecimal(std::string_view text);
std::optional<int> ParseWholeNumber(std::string_view text);

// The shortest fixed-point text (no exponent) that reads back as the same double.
std::string ShortestText(double value);
// Fixed decimals, always with a '.' whatever the locale.
std::string FixedText(double value, int decimals);

}  // namespace archive
