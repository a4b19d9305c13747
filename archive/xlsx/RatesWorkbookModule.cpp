// The module that writes the rates workbook: loaded on the first workbook, so the programs
// load the spreadsheet writer (and the zip and crypto libraries it brings) only then.
#include <unistd.h>
#include <xlsxwriter.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "archive/RatesWorkbook.h"

namespace archive {

namespace {

// Excel counts days from 1900; older dates are written as text.
constexpr int kFirstWorkbookYear = 1900;

// The workbook owns these formats and frees them when it is closed, so they are valid only until
// then.
struct Formats {
    lxw_format* header;
    lxw_format* date;
    lxw_format* rate;
    lxw_format* life;
};

// Writes typed values into cells, with rows and columns counted from 0. An absent value leaves its
// cell blank, so it cannot be mistaken for a zero.
class Sheet {
  public:
    Sheet(lxw_worksheet* sheet, const Formats& formats) : sheet_(sheet), formats_(formats) {}

    void Text(lxw_row_t row, lxw_col_t column, const std::string& text) {
        worksheet_write_string(sheet_, row, column, text.c_str(), nullptr);
    }
    void Number(lxw_row_t row, lxw_col_t column, const std::optional<double>& value,
                lxw_format* format) {
        if (value) worksheet_write_number(sheet_, row, column, *value, format);
    }
    void Day(lxw_row_t row, lxw_col_t column, const std::optional<Date>& date) {
        if (!date) return;
        const CalendarDay day = CalendarOf(*date);
        // A date such as 1899-12-31 keeps the same yyyy-mm-dd look but is plain text that Excel
        // does not calculate with.
        if (day.year < kFirstWorkbookYear) return Text(row, column, FormatIsoDate(*date));
        lxw_datetime when{day.year, day.month, day.day, 0, 0, 0};
        worksheet_write_datetime(sheet_, row, column, &when, formats_.date);
    }
    // Fills two cells, the date in the given column and the thickness in the one to its right.
    void Point(lxw_row_t row, lxw_col_t column, const std::optional<DatedThickness>& point) {
        if (!point) return;
        Day(row, column, point->date);
        Number(row, column + 1, point->thickness, nullptr);
    }

  private:
    lxw_worksheet* sheet_;
    // Held by reference, so the formats must outlive the sheet; in WriteWorkbook both are locals
    // and the formats are declared first.
    const Formats& formats_;
};

void WriteHeader(lxw_worksheet* sheet, const Formats& formats) {
    std::string_view header = kRatesHeader;
    lxw_col_t column = 0;
    while (!header.empty()) {
        const std::size_t comma = header.find(',');
        const std::string name(header.substr(0, comma));
        worksheet_write_string(sheet, 0, column++, name.c_str(), formats.header);
        // The last name has no comma after it: substr has then taken the whole rest, and emptying
        // the view ends the loop.
        header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    }
    worksheet_set_column(sheet, 0, column - 1, 14, nullptr);
    // Keeps the header row and the column of location ids in view while scrolling.
    worksheet_freeze_panes(sheet, 1, 1);
}

// The column numbers are fixed here while the titles come from kRatesHeader, so a change to the
// order of one needs the same change in the other. Each point takes two columns, which is why they
// start at 1, 3 and 5. Row 0 holds the header.
void WriteRows(Sheet& sheet, const RatesTable& table, const Formats& formats) {
    lxw_row_t row = 1;
    for (const RatesRow& entry : table.rows) {
        const LocationRates& rates = entry.rates;
        sheet.Text(row, 0, entry.location.id);
        sheet.Point(row, 1, rates.first);
        sheet.Point(row, 3, rates.previous);
        sheet.Point(row, 5, rates.last);
        sheet.Number(row, 7, rates.longTermRate, formats.rate);
        sheet.Number(row, 8, rates.shortTermRate, formats.rate);
        sheet.Number(row, 9, rates.remainingLife, formats.life);
        sheet.Day(row, 10, rates.nextInspection);
        if (!rates.flags.empty()) sheet.Text(row, 11, rates.flags);
        ++row;
    }
}

Formats MakeFormats(lxw_workbook* workbook) {
    // The initializers follow the order of the members: header, date, rate, life.
    Formats formats{workbook_add_format(workbook), workbook_add_format(workbook),
                    workbook_add_format(workbook), workbook_add_format(workbook)};
    format_set_bold(formats.header);
    format_set_num_format(formats.date, "yyyy-mm-dd");
    // This limits only what is displayed; the cell keeps the full value.
    format_set_num_format(formats.rate, "0.0000");
    format_set_num_format(formats.life, "0.00");
    return formats;
}

// Returns an empty string on success and otherwise a message for the user. The workbook is built
// under a temporary name in the target folder and renamed at the end, so an existing workbook
// stays whole until the new one is complete. Being in the same folder, the rename does not have to
// cross file systems.
std::string WriteWorkbook(const std::filesystem::path& path, const RatesTable& table) {
    std::filesystem::path temporary = path;
    temporary += ".partial-" + std::to_string(getpid());
    lxw_workbook* workbook = workbook_new(temporary.c_str());
    if (workbook == nullptr) {
        return "the workbook " + path.string() +
               " could not be made; choose a folder you can write to";
    }
    const Formats formats = MakeFormats(workbook);
    lxw_worksheet* worksheet = workbook_add_worksheet(workbook, "Rates");
    WriteHeader(worksheet, formats);
    Sheet sheet(worksheet, formats);
    WriteRows(sheet, table, formats);
    // The library writes the file out at this point, so a full disk shows up here. Closing also
    // frees the workbook, with its sheets and formats, even when it fails.
    const lxw_error closed = workbook_close(workbook);
    if (closed != LXW_NO_ERROR) {
        std::error_code ignored;
        // The overload with an error code does not throw, so a failed cleanup cannot replace the
        // message about the real fault.
        std::filesystem::remove(temporary, ignored);
        return "the workbook " + path.string() + " was not written (" + lxw_strerror(closed) +
               "); check the folder and the free space";
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        // Taken before the cleanup, which may change errno.
        const std::string reason = std::strerror(errno);
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return "the workbook " + path.string() + " was not written (" + reason + ")";
    }
    return {};
}

}  // namespace

}  // namespace archive

// C linkage gives the entry a plain name that can be looked up in the loaded module. It still
// passes C++ types, so the module and its caller must be built with matching compilers and
// standard libraries.
extern "C" std::string VeltaWriteRatesWorkbook(const std::filesystem::path& path,
                                               const archive::RatesTable& table) {
    return archive::WriteWorkbook(path, table);
}

// The declaration above must keep the entry's type, or the loader would call it wrongly.
static_assert(std::is_same_v<decltype(&VeltaWriteRatesWorkbook), archive::WriteRatesWorkbookEntry>);
