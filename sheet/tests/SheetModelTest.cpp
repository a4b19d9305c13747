/*
 * Checks the sheet's model through what it reports: cell and header texts, the unsaved mark and
 * the events its observer receives. Downloads run through the gauge reply encoder and decoder, and
 * saved contents through the data file formatter and parser, so the expected texts cover those
 * conversions too. The last test also runs the statistics and band colours over a downloaded
 * sheet.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acquisition/DataFile.h"
#include "acquisition/GaugeReply.h"
#include "sheet/BandColours.h"
#include "sheet/BandSummary.h"
#include "sheet/ControlIds.h"
#include "sheet/DefaultBandColours.h"
#include "sheet/MemorySheet.h"
#include "sheet/ReadingStatistics.h"
#include "sheet/SheetModel.h"
#include "sheet/VeltaSession.h"

namespace {

constexpr int kMm = kUnitsMillimetres;

// What the model told its observer, in order: "readings" or the control identifier.
class RecordingObserver : public SheetModelObserver {
  public:
    // Registers here and unregisters in the destructor, so the model must outlive it: declare the
    // model first, as locals are destroyed in reverse order.
    explicit RecordingObserver(SheetModel& model) : m_model(model) { model.AddObserver(*this); }
    ~RecordingObserver() override { m_model.RemoveObserver(*this); }
    void ReadingsChanged() override { events.push_back(L"readings"); }
    void TextChanged(int controlId) override {
        // The text is read back from the model inside the callback, so an event also shows that
        // the new text was stored before the observer was told.
        events.push_back(std::to_wstring(controlId) + L"=" + m_model.Text(controlId));
    }

    std::vector<std::wstring> events;

  private:
    SheetModel& m_model;
};

// Passes a memory through the reply encoder and back, as if a gauge had sent it. At this unit and
// resolution a stored count is a hundredth: 1234 comes out as "12.34" and -5 as "-0.05".
DecodedReadings Download(const GaugeMemory& memory) {
    return DecodeGaugeReply(EncodeGaugeReply(memory), kMm, kResolutionHigh);
}

ReadingFile FileWithHeader() {
    ReadingFile file;
    file.readings[0][0] = L"7.25";
    file.readings[4][99] = L"1.50";
    file.header = {L"Tank 5", L"2024-03-05", L"Ana", {L"north", L"", L"", L"east"}};
    return file;
}

TEST(SheetModelTest, NewSheetIsClearEmptyAndSaved) {
    const SheetModel model;
    EXPECT_EQ(model.Readings(), ClearedReadingTable());
    EXPECT_EQ(model.Header().jobName, L"");
    EXPECT_EQ(model.Text(IDC_LIMIT1), L"");
    EXPECT_FALSE(model.HasUnsavedReadings());
}

TEST(SheetModelTest, DownloadFillsTheArrivedRowsKeepsTheRestAndIsUnsaved) {
    SheetModel model;
    // Written before the observer registers, so the events hold the download alone. Row 5 lies
    // past the three arrived readings and must survive.
    model.SetReading(0, 5, L"kept");
    RecordingObserver observer(model);
    model.StoreDownload(Download({{{1234, -5, 10}, {}, {250}, {}, {}}}));

    EXPECT_EQ(model.Reading(0, 0), L"12.34");
    EXPECT_EQ(model.Reading(0, 1), L"-0.05");
    EXPECT_EQ(model.Reading(0, 2), L"0.10");
    EXPECT_EQ(model.Reading(0, 3), kClearText);
    EXPECT_EQ(model.Reading(0, 5), L"kept");
    EXPECT_EQ(model.Reading(1, 0), kClearText);
    EXPECT_EQ(model.Reading(2, 0), L"2.50");
    EXPECT_TRUE(model.HasUnsavedReadings());
    EXPECT_EQ(observer.events, std::vector<std::wstring>{L"readings"});
}

TEST(SheetModelTest, OpenedFileReplacesReadingsAndHeaderAndIsSaved) {
    struct Case {
        const char* name;
        bool headerLoaded;
        std::wstring expectedJobName;
    };
    const Case cases[] = {{"with header", true, L"Tank 5"}, {"without header", false, L"old"}};
    for (const Case& c : cases) {
        SheetModel model;
        model.SetReading(1, 0, L"9.9");
        model.SetText(IDC_JOB_NAME, L"old");
        // Without unsaved changes beforehand, the later check that opening a file clears the mark
        // would prove nothing.
        ASSERT_TRUE(model.HasUnsavedReadings()) << c.name;
        model.ShowFile(FileWithHeader(), c.headerLoaded);

        EXPECT_EQ(model.Readings(), FileWithHeader().readings) << c.name;
        EXPECT_EQ(model.Header().jobName, c.expectedJobName) << c.name;
        EXPECT_FALSE(model.HasUnsavedReadings()) << c.name;
    }
}

TEST(SheetModelTest, OpenedHeaderReachesTheObserverTextByText) {
    SheetModel model;
    RecordingObserver observer(model);
    model.ShowFile(FileWithHeader(), true);
    // The readings come first, then the header texts by rising identifier. Empty comments are told
    // as well, so an observer can wipe what it showed before.
    const std::vector<std::wstring> expected = {L"readings", L"1008=Tank 5", L"1009=2024-03-05",
                                                L"1010=Ana", L"1011=north",  L"1012=",
                                                L"1013=",    L"1014=east"};
    EXPECT_EQ(observer.events, expected);
}

TEST(SheetModelTest, OnlyHeaderEditsMakeTheSheetUnsavedAndEveryWriteIsTold) {
    struct Case {
        int controlId;
        bool unsaved;
    };
    const Case cases[] = {{IDC_JOB_NAME, true},
                          {IDC_COMMENT4, true},
                          {IDC_LIMIT3, false},
                          {IDC_MEAN, false},
                          {IDC_CLEAR_COUNT, false}};
    for (const Case& c : cases) {
        SheetModel model;
        RecordingObserver observer(model);
        model.SetText(c.controlId, L"5.5");
        // Writing the same text again must still produce a second event: an unchanged text is not
        // filtered out.
        model.SetText(c.controlId, L"5.5");
        EXPECT_EQ(model.Text(c.controlId), L"5.5") << c.controlId;
        EXPECT_EQ(model.HasUnsavedReadings(), c.unsaved) << c.controlId;
        const std::wstring event = std::to_wstring(c.controlId) + L"=5.5";
        EXPECT_EQ(observer.events, (std::vector<std::wstring>{event, event})) << c.controlId;
    }
}

TEST(SheetModelTest, SavingWritesTheContentsAFileOpenShowsAgain) {
    SheetModel downloaded;
    downloaded.StoreDownload(Download({{{1234}, {}, {}, {}, {777}}}));
    downloaded.SetHeader(FileWithHeader().header);
    // A limit is not part of the file, so the reopened sheet must show it empty.
    downloaded.SetText(IDC_LIMIT1, L"not saved");
    const LoadResult reread = ParseDataFile(FormatDataFile(downloaded.Contents()));
    ASSERT_EQ(reread.status, LoadStatus::Loaded);

    SheetModel opened;
    opened.ShowFile(reread.contents, reread.headerLoaded);
    EXPECT_EQ(opened.Readings(), downloaded.Readings());
    EXPECT_EQ(opened.Contents().header.comments, FileWithHeader().header.comments);
    EXPECT_EQ(opened.Text(IDC_LIMIT1), L"");
}

TEST(SheetModelTest, CellsOutsideTheSheetReadEmptyAndIgnoreWrites) {
    SheetModel model;
    RecordingObserver observer(model);
    // Valid files run from 0 to 4 and rows from 0 to 99; each pair steps just outside one end.
    for (const auto& [file, row] : {std::pair{-1, 0}, {5, 0}, {0, -1}, {0, 100}}) {
        model.SetReading(file, row, L"1.0");
        EXPECT_EQ(model.Reading(file, row), L"") << file << "," << row;
    }
    EXPECT_EQ(model.Readings(), ClearedReadingTable());
    EXPECT_TRUE(observer.events.empty());
}

// The statistics and colours of a sheet come from its model's texts: a download into the
// model is what they count and paint.
TEST(SheetModelTest, StatisticsAndColoursFollowTheModelsReadings) {
    VeltaSession session;
    MemorySheet sheet;
    sheet.Model().StoreDownload(Download({{{1000, 2000, 3000}, {}, {}, {}, {4000}}}));
    ReadingStatistics statistics(sheet, session, DefaultBandColour);
    statistics.ShowMaxAll();
    statistics.ShowMinAll();
    statistics.ShowMeanCountAll();
    statistics.SetDefaultLimitsAll();
    statistics.CountBandsAll();

    const SheetModel& model = sheet.Model();
    EXPECT_EQ(model.Text(IDC_MAXIMUM), L"40.00");
    EXPECT_EQ(model.Text(IDC_MINIMUM), L"10.00");
    EXPECT_EQ(model.Text(IDC_MEAN), L"25.00");
    EXPECT_EQ(model.Text(IDC_READING_COUNT), L"4");
    // Five files of 100 rows make 500 cells, less the 4 filled.
    EXPECT_EQ(model.Text(IDC_CLEAR_COUNT), L"496");
    // The range is 40.00 - 10.00 = 30.00, and the outer limits lie a tenth of it inside: 40.00 -
    // 3.00 and 10.00 + 3.00.
    EXPECT_EQ(model.Text(IDC_LIMIT1), L"37.00");
    EXPECT_EQ(model.Text(IDC_LIMIT5), L"13.00");
    // 40.00 is above limit 1 and counts in band 0, 10.00 is below limit 5 and counts in band 5;
    // 30.00 and 20.00 fall in bands 2 and 3. Clear cells are not counted.
    EXPECT_EQ(session.g_nBandCount, (std::array<int, kBandCount>{1, 0, 1, 1, 0, 1}));

    const LimitValues limits = ReadLimits(sheet);
    EXPECT_EQ(PaintColour(model.Reading(4, 0), limits, kDefaultBandColours),
              kDefaultBandColours[0]);
    EXPECT_EQ(PaintColour(model.Reading(0, 0), limits, kDefaultBandColours),
              kDefaultBandColours[5]);
    // Row 3 received no reading, and a clear cell gets no band colour.
    EXPECT_EQ(PaintColour(model.Reading(0, 3), limits, kDefaultBandColours), kWhite);
}

}  // namespace
