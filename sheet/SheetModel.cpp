/*
 * Keeps a sheet's readings, texts, units and unsaved flag, and calls the observers directly from
 * the writing method once the change is stored. A whole reading table is announced once, whereas
 * SetHeader announces each text separately. Observers must not be added or removed from inside a
 * callback, because the notifying loop is still walking the list.
 */
#include "sheet/SheetModel.h"

#include <algorithm>
#include <cstddef>

#include "sheet/ControlIds.h"

namespace {

// Callers cast to an unsigned index only after this check, since a negative number would become a
// huge one.
bool IsReadingCell(int file, int row) {
    return file >= 0 && file < kGaugeFileCount && row >= 0 && row < kRowsPerFile;
}

}  // namespace

bool IsHeaderControl(int controlId) {
    return std::find(kHeaderEditIds.begin(), kHeaderEditIds.end(), controlId) !=
           kHeaderEditIds.end();
}

SheetModel::SheetModel() : m_readings(ClearedReadingTable()) {}

std::wstring SheetModel::Reading(int file, int row) const {
    if (!IsReadingCell(file, row)) return {};
    return m_readings[static_cast<std::size_t>(file)][static_cast<std::size_t>(row)];
}

void SheetModel::SetReading(int file, int row, const std::wstring& text) {
    if (!IsReadingCell(file, row)) return;
    m_readings[static_cast<std::size_t>(file)][static_cast<std::size_t>(row)] = text;
    NotifyReadings();
}

void SheetModel::SetReadings(const ReadingGridCells& readings) {
    m_readings = readings;
    NotifyReadings();
}

// The unsaved flag is set before the notification, so an observer that asks for it already sees
// the new state.
void SheetModel::StoreDownload(const DecodedReadings& decoded) {
    WriteDecodedReadings(decoded, m_readings);
    m_bUnsaved = true;
    NotifyReadings();
}

// The header goes in before the sheet counts as saved: writing it marks the sheet unsaved.
void SheetModel::ShowFile(const ReadingFile& contents, bool headerLoaded) {
    SetReadings(contents.readings);
    if (headerLoaded) SetHeader(contents.header);
    MarkInFile();
}

void SheetModel::SetUnits(const std::optional<ReadingUnits>& units) {
    m_units = units;
    for (SheetModelObserver* observer : m_observers) observer->UnitsChanged();
}

// Units other than inches read as millimetres, and a known resolution other than low reads as
// HIGH.
std::wstring DescribeReadingUnits(const ReadingUnits& units) {
    std::wstring text = units.units == kUnitsInches ? L"Inches" : L"Millimeters";
    if (units.resolution) text += *units.resolution == kResolutionLow ? L", LOW" : L", HIGH";
    return text;
}

std::wstring SheetModel::Text(int controlId) const {
    // A lookup with find leaves the map unchanged, so asking for an unwritten text adds no entry.
    const auto found = m_texts.find(controlId);
    return found == m_texts.end() ? std::wstring() : found->second;
}

void SheetModel::SetText(int controlId, const std::wstring& text) {
    m_texts[controlId] = text;
    if (IsHeaderControl(controlId)) m_bUnsaved = true;
    for (SheetModelObserver* observer : m_observers) observer->TextChanged(controlId);
}

HeaderTexts SheetModel::Header() const {
    HeaderTexts header;
    header.jobName = Text(IDC_JOB_NAME);
    header.date = Text(IDC_DATE);
    header.operatorName = Text(IDC_OPERATOR);
    for (std::size_t i = 0; i < header.comments.size(); ++i) {
        // The comment edits need consecutive identifiers starting at IDC_COMMENT1; SetHeader
        // counts on the same order.
        header.comments[i] = Text(IDC_COMMENT1 + static_cast<int>(i));
    }
    return header;
}

void SheetModel::SetHeader(const HeaderTexts& header) {
    SetText(IDC_JOB_NAME, header.jobName);
    SetText(IDC_DATE, header.date);
    SetText(IDC_OPERATOR, header.operatorName);
    for (std::size_t i = 0; i < header.comments.size(); ++i) {
        SetText(IDC_COMMENT1 + static_cast<int>(i), header.comments[i]);
    }
}

// There is no check for duplicates: an observer added twice is called twice per change, and one
// RemoveObserver takes out both entries.
void SheetModel::AddObserver(SheetModelObserver& observer) { m_observers.push_back(&observer); }

void SheetModel::RemoveObserver(SheetModelObserver& observer) {
    std::erase(m_observers, &observer);
}

void SheetModel::NotifyReadings() const {
    for (SheetModelObserver* observer : m_observers) observer->ReadingsChanged();
}
