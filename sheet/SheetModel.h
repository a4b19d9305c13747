// One reading sheet's contents, the one place they are kept: the 5 × 100 reading texts, the
// seven job header texts, the five limit texts, the statistics texts (mean, maximum, minimum,
// counts) and whether it holds readings or a header that no file holds. Windows show it and
// write to it; the statistics, colours and Save read it, and the grid that the report and the
// Excel export use is copied from it after a download or a file load. Texts stay texts: the data
// file and the statistics work on reading texts.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "acquisition/DataFile.h"
#include "acquisition/GaugeReply.h"
#include "acquisition/SharedState.h"

// Told of every change, after it is in place.
class SheetModelObserver {
  public:
    virtual ~SheetModelObserver() = default;
    // Some reading texts changed (a download, a file, a write of one cell).
    virtual void ReadingsChanged() = 0;
    // A header, limit or statistics text was written (also when it kept its text, as typing
    // the same text again would); `controlId` is the sheet control that shows it.
    virtual void TextChanged(int controlId) = 0;
    // The units the readings are in became known (or unknown).
    virtual void UnitsChanged() {}
};

// The units and resolution a sheet's readings are in: a download knows both; a sheet from the
// archive knows its job's units only.
struct ReadingUnits {
    int units = kUnitsMillimetres;  // kUnitsMillimetres or kUnitsInches
    std::optional<int> resolution;  // kResolutionHigh or kResolutionLow

    bool operator==(const ReadingUnits&) const = default;
};

// "Millimeters, HIGH", "Inches": the download dialog's own words.
std::wstring DescribeReadingUnits(const ReadingUnits& units);

class SheetModel {
  public:
    // Every reading "(CLR)", every text empty, nothing unsaved.
    SheetModel();

    // Reading of gauge file 0 … 4, row 0 … 99; an empty text outside the sheet.
    std::wstring Reading(int file, int row) const;
    const ReadingGridCells& Readings() const { return m_readings; }
    // Writes outside the sheet are ignored.
    void SetReading(int file, int row, const std::wstring& text);
    // Replaces all 500 readings.
    void SetReadings(const ReadingGridCells& readings);

    // A finished download: the texts that arrived go into rows 0 … n−1 of their files, rows past
    // them keep what they held, and the sheet holds readings no file holds.
    void StoreDownload(const DecodedReadings& decoded);
    // The sheet shows a data file: its readings, and its header when the file had one.
    void ShowFile(const ReadingFile& contents, bool headerLoaded);

    // Text of a header edit, limit edit or statistics label by its control identifier; empty
    // for one never written.
    std::wstring Text(int controlId) const;
    // A header text written makes the sheet unsaved.
    void SetText(int controlId, const std::wstring& text);
    HeaderTexts Header() const;
    void SetHeader(const HeaderTexts& header);
    // What Save writes.
    ReadingFile Contents() const { return {m_readings, Header()}; }

    // Unknown for a sheet opened from a file, which does not say.
    const std::optional<ReadingUnits>& Units() const { return m_units; }
    void SetUnits(const std::optional<ReadingUnits>& units);

    bool HasUnsavedReadings() const { return m_bUnsaved; }
    // The readings arrived from the gauge (they are in no file).
    void MarkDownloaded() { m_bUnsaved = true; }
    // A file now holds exactly what the sheet shows.
    void MarkInFile() { m_bUnsaved = false; }

    // Observers are not owned; each must be removed before it is destroyed.
    void AddObserver(SheetModelObserver& observer);
    void RemoveObserver(SheetModelObserver& observer);

  private:
    void NotifyReadings() const;

    ReadingGridCells m_readings;
    std::map<int, std::wstring> m_texts;
    bool m_bUnsaved = false;
    std::optional<ReadingUnits> m_units;
    std::vector<SheetModelObserver*> m_observers;
};

// Whether a control identifier is one of the seven header edits.
bool IsHeaderControl(int controlId);
