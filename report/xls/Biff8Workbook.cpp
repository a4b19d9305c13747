#include "report/xls/Biff8Workbook.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <utility>

namespace {

namespace record {
constexpr std::uint16_t kBof = 0x0809;
constexpr std::uint16_t kEof = 0x000A;
constexpr std::uint16_t kCodepage = 0x0042;
constexpr std::uint16_t kWindow1 = 0x003D;
constexpr std::uint16_t kFont = 0x0031;
constexpr std::uint16_t kXf = 0x00E0;
constexpr std::uint16_t kStyle = 0x0293;
constexpr std::uint16_t kBoundSheet = 0x0085;
constexpr std::uint16_t kSst = 0x00FC;
constexpr std::uint16_t kExtSst = 0x00FF;
constexpr std::uint16_t kDimensions = 0x0200;
constexpr std::uint16_t kBlank = 0x0201;
constexpr std::uint16_t kWindow2 = 0x023E;
constexpr std::uint16_t kLabelSst = 0x00FD;
constexpr std::uint16_t kNumber = 0x0203;
constexpr std::uint16_t kBoolErr = 0x0205;
}  // namespace record

constexpr std::size_t kMaxRecordData = 8224;
constexpr std::size_t kMaxRows = 65536;
constexpr std::size_t kMaxColumns = 256;
constexpr std::size_t kMaxSheetNameLength = 31;
constexpr std::uint16_t kBofWorkbookGlobals = 0x0005;
constexpr std::uint16_t kBofWorksheet = 0x0010;
constexpr std::uint16_t kCodepageUtf16 = 1200;
// Fonts and cell formats: readers expect four fonts (index 4 is never used) and the fifteen
// built-in style formats before the first cell format, which every cell here uses.
constexpr int kFontCount = 4;
constexpr int kStyleXfCount = 15;
constexpr std::uint16_t kCellXf = kStyleXfCount;
constexpr std::uint8_t kErrorNum = 0x24;  // #NUM!
constexpr std::uint16_t kStringsPerExtSstBucket = 8;

class RecordStream {
  public:
    // Returns the offset of the record's data in the stream.
    std::size_t Add(std::uint16_t id, const Bytes& data) {
        if (data.size() > kMaxRecordData) throw std::length_error("BIFF record too long");
        AppendU16(bytes_, id);
        AppendU16(bytes_, static_cast<std::uint16_t>(data.size()));
        const std::size_t dataOffset = bytes_.size();
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        return dataOffset;
    }
    std::size_t Size() const { return bytes_.size(); }
    Bytes& Contents() { return bytes_; }

  private:
    Bytes bytes_;
};

std::u16string ToUtf16(const std::wstring& text) {
    std::u16string units;
    for (wchar_t ch : text) {
        auto code = static_cast<std::uint32_t>(ch);
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
        if (code < 0x10000) {
            units.push_back(static_cast<char16_t>(code));
        } else {
            code -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        }
    }
    return units;
}

// The characters of a BIFF8 string preceded by its option flags: one byte per character when
// all fit in Latin-1 ("compressed"), two otherwise.
void AppendFlagsAndCharacters(Bytes& out, const std::u16string& units) {
    const bool compressed =
        std::all_of(units.begin(), units.end(), [](char16_t unit) { return unit < 0x100; });
    AppendU8(out, compressed ? 0x00 : 0x01);
    for (char16_t unit : units) {
        if (compressed) {
            AppendU8(out, static_cast<std::uint8_t>(unit));
        } else {
            AppendU16(out, unit);
        }
    }
}

void AppendShortString(Bytes& out, const std::u16string& units) {
    AppendU8(out, static_cast<std::uint8_t>(units.size()));
    AppendFlagsAndCharacters(out, units);
}

void AppendLongString(Bytes& out, const std::u16string& units) {
    AppendU16(out, static_cast<std::uint16_t>(units.size()));
    AppendFlagsAndCharacters(out, units);
}

Bytes Bof(std::uint16_t substreamType) {
    Bytes data;
    AppendU16(data, 0x0600);  // BIFF8
    AppendU16(data, substreamType);
    AppendU16(data, 0x0DBB);  // build
    AppendU16(data, 0x07CC);  // build year
    AppendU32(data, 0);       // file history flags
    AppendU32(data, 0x0006);  // lowest version that can read the file: BIFF8
    return data;
}

Bytes Window1() {
    Bytes data;
    AppendU16(data, 0);       // horizontal position
    AppendU16(data, 0);       // vertical position
    AppendU16(data, 0x4000);  // width
    AppendU16(data, 0x2000);  // height
    AppendU16(data, 0x0038);  // show scroll bars and sheet tabs
    AppendU16(data, 0);       // active sheet
    AppendU16(data, 0);       // first visible tab
    AppendU16(data, 1);       // selected sheets
    AppendU16(data, 0x0258);  // tab bar width ratio
    return data;
}

Bytes Font() {
    Bytes data;
    AppendU16(data, 200);     // height in twentieths of a point: 10 pt
    AppendU16(data, 0);       // attributes
    AppendU16(data, 0x7FFF);  // automatic colour
    AppendU16(data, 400);     // normal weight
    AppendU16(data, 0);       // no super- or subscript
    AppendU8(data, 0);        // no underline
    AppendU8(data, 0);        // family
    AppendU8(data, 0);        // character set
    AppendU8(data, 0);        // reserved
    AppendShortString(data, u"Arial");
    return data;
}

// `attributeGroups` flags the groups (number, font, alignment, border, pattern, protection) a
// style leaves out or a cell changes from its style: none for the Normal style and the plain
// cell format, all but the font for the other built-in styles, as spreadsheet programs write them.
Bytes Xf(bool isStyle, std::uint8_t attributeGroups) {
    Bytes data;
    AppendU16(data, 0);                          // font
    AppendU16(data, 0);                          // number format: General
    AppendU16(data, isStyle ? 0xFFF5 : 0x0001);  // locked; style (no parent) or child of Normal
    AppendU8(data, 0x20);                        // general alignment, bottom
    AppendU8(data, 0);                           // rotation
    AppendU8(data, 0);                           // indent
    AppendU8(data, attributeGroups);
    AppendU32(data, 0);       // borders
    AppendU32(data, 0);       // border colours
    AppendU16(data, 0x20C0);  // default pattern colours
    return data;
}

Bytes NormalStyle() {
    Bytes data;
    AppendU16(data, 0x8000);  // built-in style on format 0
    AppendU8(data, 0);        // Normal
    AppendU8(data, 0xFF);     // no outline level
    return data;
}

Bytes BoundSheet(const std::u16string& name) {
    Bytes data;
    AppendU32(data, 0);  // stream offset of the sheet's BOF, filled in once known
    AppendU8(data, 0);   // visible
    AppendU8(data, 0);   // worksheet
    AppendShortString(data, name);
    return data;
}

// The shared strings with the index of each distinct text, in order of first use.
struct SharedStrings {
    std::vector<std::u16string> unique;
    std::vector<std::uint32_t> indexOfHeader;
    std::uint32_t references = 0;
};

SharedStrings CollectStrings(const std::vector<std::wstring>& headers) {
    SharedStrings strings;
    std::map<std::u16string, std::uint32_t> known;
    for (const std::wstring& header : headers) {
        const std::u16string units = ToUtf16(header);
        auto [it, inserted] = known.emplace(units, static_cast<std::uint32_t>(known.size()));
        if (inserted) strings.unique.push_back(units);
        strings.indexOfHeader.push_back(it->second);
        ++strings.references;
    }
    return strings;
}

// Writes the SST record and the EXTSST index that points at every eighth string.
void AddSharedStrings(RecordStream& stream, const SharedStrings& strings) {
    Bytes data;
    AppendU32(data, strings.references);
    AppendU32(data, static_cast<std::uint32_t>(strings.unique.size()));
    std::vector<std::size_t> bucketStarts;
    for (std::size_t i = 0; i < strings.unique.size(); ++i) {
        if (i % kStringsPerExtSstBucket == 0) bucketStarts.push_back(data.size());
        AppendLongString(data, strings.unique[i]);
    }
    if (data.size() > kMaxRecordData) throw std::length_error("headers too long for one SST");
    const std::size_t dataOffset = stream.Add(record::kSst, data);

    constexpr std::size_t kRecordHeaderSize = 4;
    Bytes index;
    AppendU16(index, kStringsPerExtSstBucket);
    for (std::size_t start : bucketStarts) {
        AppendU32(index, static_cast<std::uint32_t>(dataOffset + start));
        AppendU16(index, static_cast<std::uint16_t>(kRecordHeaderSize + start));
        AppendU16(index, 0);
    }
    stream.Add(record::kExtSst, index);
}

Bytes CellPosition(std::size_t row, std::size_t column) {
    Bytes data;
    AppendU16(data, static_cast<std::uint16_t>(row));
    AppendU16(data, static_cast<std::uint16_t>(column));
    AppendU16(data, kCellXf);
    return data;
}

void AddLabel(RecordStream& stream, std::size_t row, std::size_t column, std::uint32_t string) {
    Bytes data = CellPosition(row, column);
    AppendU32(data, string);
    stream.Add(record::kLabelSst, data);
}

// A blank cell still gets its record, so every reader sees the table's full rectangle.
void AddCell(RecordStream& stream, std::size_t row, std::size_t column, const NumberCell& cell) {
    Bytes data = CellPosition(row, column);
    if (const double* value = std::get_if<double>(&cell)) {
        AppendU64(data, std::bit_cast<std::uint64_t>(*value));
        stream.Add(record::kNumber, data);
    } else if (std::holds_alternative<NumError>(cell)) {
        AppendU8(data, kErrorNum);
        AppendU8(data, 1);  // an error, not a boolean
        stream.Add(record::kBoolErr, data);
    } else {
        stream.Add(record::kBlank, data);
    }
}

Bytes Dimensions(std::size_t rowCount, std::size_t columnCount) {
    Bytes data;
    AppendU32(data, 0);  // first row
    AppendU32(data, static_cast<std::uint32_t>(rowCount));
    AppendU16(data, 0);  // first column
    AppendU16(data, static_cast<std::uint16_t>(columnCount));
    AppendU16(data, 0);  // reserved
    return data;
}

Bytes Window2() {
    Bytes data;
    AppendU16(data, 0x06B6);  // grid lines, headings, zeros, outline symbols; selected, active
    AppendU16(data, 0);       // top row
    AppendU16(data, 0);       // left column
    AppendU32(data, 64);      // automatic grid line colour
    AppendU16(data, 0);       // page break preview zoom: default
    AppendU16(data, 0);       // normal zoom: default
    AppendU32(data, 0);       // reserved
    return data;
}

std::size_t ColumnCount(const NumberSheet& sheet) {
    std::size_t columns = sheet.headers.size();
    for (const auto& row : sheet.rows) columns = std::max(columns, row.size());
    return columns;
}

void CheckLimits(const NumberSheet& sheet, std::size_t rowCount) {
    const std::size_t nameLength = ToUtf16(sheet.name).size();
    if (nameLength == 0 || nameLength > kMaxSheetNameLength) {
        throw std::invalid_argument("sheet name must have 1 to 31 characters");
    }
    if (rowCount > kMaxRows || ColumnCount(sheet) > kMaxColumns) {
        throw std::length_error("sheet larger than 65536 rows or 256 columns");
    }
}

void AddGlobals(RecordStream& stream, const NumberSheet& sheet, const SharedStrings& strings,
                std::size_t& sheetOffsetField) {
    stream.Add(record::kBof, Bof(kBofWorkbookGlobals));
    Bytes codepage;
    AppendU16(codepage, kCodepageUtf16);
    stream.Add(record::kCodepage, codepage);
    stream.Add(record::kWindow1, Window1());
    for (int i = 0; i < kFontCount; ++i) stream.Add(record::kFont, Font());
    for (int i = 0; i < kStyleXfCount; ++i) stream.Add(record::kXf, Xf(true, i == 0 ? 0x00 : 0xF4));
    stream.Add(record::kXf, Xf(false, 0x00));
    stream.Add(record::kStyle, NormalStyle());
    sheetOffsetField = stream.Add(record::kBoundSheet, BoundSheet(ToUtf16(sheet.name)));
    AddSharedStrings(stream, strings);
    stream.Add(record::kEof, {});
}

void AddWorksheet(RecordStream& stream, const NumberSheet& sheet, const SharedStrings& strings,
                  std::size_t rowCount) {
    stream.Add(record::kBof, Bof(kBofWorksheet));
    stream.Add(record::kDimensions, Dimensions(rowCount, ColumnCount(sheet)));
    const std::size_t firstDataRow = sheet.headers.empty() ? 0 : 1;
    for (std::size_t column = 0; column < sheet.headers.size(); ++column) {
        AddLabel(stream, 0, column, strings.indexOfHeader[column]);
    }
    for (std::size_t row = 0; row < sheet.rows.size(); ++row) {
        for (std::size_t column = 0; column < sheet.rows[row].size(); ++column) {
            AddCell(stream, firstDataRow + row, column, sheet.rows[row][column]);
        }
    }
    stream.Add(record::kWindow2, Window2());
    stream.Add(record::kEof, {});
}

}  // namespace

Bytes BuildBiff8Workbook(const NumberSheet& sheet) {
    const std::size_t rowCount = sheet.rows.size() + (sheet.headers.empty() ? 0 : 1);
    CheckLimits(sheet, rowCount);
    const SharedStrings strings = CollectStrings(sheet.headers);
    RecordStream stream;
    std::size_t sheetOffsetField = 0;
    AddGlobals(stream, sheet, strings, sheetOffsetField);
    PutU32At(stream.Contents(), sheetOffsetField, static_cast<std::uint32_t>(stream.Size()));
    AddWorksheet(stream, sheet, strings, rowCount);
    return std::move(stream.Contents());
}
