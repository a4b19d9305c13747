// The reading sheet: one downloaded or opened set of readings in a 100-row list, the job
// header, the statistics of the file chosen under "Show:", five limits, the band swatches and
// the band chart. A modeless top-level window; closing it hides it.
#pragma once

#include <QDialog>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "acquisition/DataFile.h"
#include "sheet/BandColours.h"
#include "sheet/BandSummary.h"
#include "sheet/Colour.h"
#include "sheet/SheetColourControls.h"
#include "sheet/SheetModel.h"

class CDraw;
class CMyButton;
class CVeltaDoc;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTime;
class TFColorListCtrl;

// The window shows its SheetModel: the list, the header and limit edits and the statistics labels
// are views of it, and writes through SheetControls go to the model.
class Download : public QDialog, public SheetColourControls, private SheetModelObserver {
  public:
    // The creator stores the document (never null) before the window initialises; the sheet
    // shares the document's session.
    explicit Download(CVeltaDoc* doc, QWidget* owner = nullptr);
    ~Download() override;

    // SheetControls over the widgets.
    std::wstring CellText(int row, int column) const override;
    void SetLabelText(int controlId, const std::wstring& text) override;
    std::wstring EditText(int controlId) const override;
    void SetEditText(int controlId, const std::wstring& text) override;

    // SheetColourControls over the widgets.
    void SetCellColour(int row, int column, COLORREF colour) override;
    void BeginPaint() override;
    void EndPaint() override;
    void UpdateRow(int row) override;
    int ShowSelection() const override;
    std::wstring ShowText() const override;
    void SetSwatchColour(int band, COLORREF colour) override;
    void InvalidateSheet() override;
    std::optional<COLORREF> ChooseBandColour(int band, COLORREF current) override;

    // What the sheet shows and saves.
    SheetModel& Model() { return *m_pModel; }
    // The 500 reading cells, gauge file f in list column f + 1.
    const ReadingGridCells& Cells() const { return m_pModel->Readings(); }
    void FillCells(const ReadingGridCells& cells) { m_pModel->SetReadings(cells); }
    HeaderTexts Header() const { return m_pModel->Header(); }
    // Sets the header texts; each reports its change, so the shared header texts follow.
    void SetHeader(const HeaderTexts& header) { m_pModel->SetHeader(header); }

    // Statistics in the order a finished download runs them, and in the order File Open does.
    void ShowDownloadStatistics();
    void ShowOpenedFileStatistics();

    // Writes the list and the header edits; a failure is shown to the user and returns false.
    bool WriteDataFile(const QString& path);

    // Whether the sheet holds readings or a header that no file holds yet: set by a download
    // and by editing the header, cleared when the sheet is read from or written to a file.
    bool HasUnsavedChanges() const { return m_pModel->HasUnsavedReadings(); }
    // Whether a download or a data file has filled the sheet.
    bool HoldsReadings() const { return !m_strOrigin.isEmpty(); }
    // The readings of a download that ended at `time` are in the list.
    void MarkDownloaded(const QTime& time);
    // The sheet shows what the file at `path` holds (just read or written).
    void MarkInFile(const QString& path);
    // How a question names the sheet: where its readings came from, and its job name.
    QString Description() const;

    // Places the window at the main window's left edge, 70 pixels below its top; the size is
    // the one for the template's usual font, scaled to the dialog font in use, and at least tall
    // enough for the chart with the counts under it.
    void PlaceBelowMainWindow(int width, int height);

    CVeltaDoc* m_pDoc = nullptr;
    // The sheet's band colours and statistics (the "Show:" choice, picked colours, defaults).
    BandColours& Colours() { return *m_colours; }

    TFColorListCtrl* List() const { return m_list; }
    QComboBox* ShowBox() const { return m_cbShow; }
    QLineEdit* Edit(int controlId) const;
    QLabel* Label(int controlId) const;
    CMyButton* Swatch(int band) const { return m_swatches[static_cast<size_t>(band)]; }
    QPushButton* ColorButton() const { return m_btnColor; }
    CDraw* Chart() const { return m_chart; }
    // The units the readings are in, under the statistics; empty while they are not known.
    QLabel* UnitsLabel() const { return m_unitsLabel; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void CreateControls();
    void CreateStaticTexts();
    void CreateEdits();
    void CreateStatisticsLabels();
    void CreateBandControls();
    void OnInitDialog();
    void TrackCurrentSheet(QObject* object);
    void BecomeCurrent();
    void ReadingsChanged() override {}
    void TextChanged(int controlId) override;
    void UnitsChanged() override;
    void ShowText(int controlId);
    void OnHeaderChanged(int controlId);
    void OnEditTyped(int controlId);
    void AddShowItem(const QString& text);

    VeltaSession& m_session;
    std::shared_ptr<SheetModel> m_pModel = std::make_shared<SheetModel>();
    std::map<int, QLineEdit*> m_edits;
    std::map<int, QLabel*> m_labels;
    std::array<CMyButton*, kBandCount> m_swatches{};
    TFColorListCtrl* m_list = nullptr;
    QComboBox* m_cbShow = nullptr;
    QPushButton* m_btnColor = nullptr;
    CDraw* m_chart = nullptr;
    QLabel* m_unitsLabel = nullptr;
    std::unique_ptr<BandColours> m_colours;
    QString m_strOrigin;  // "downloaded at 20:31:05", "of tank.txt"; empty before either
};

// The sheets a window owns, shown or hidden, in the order they were made. (The sheet class has
// no meta-object of its own, so a search by type alone would also find the download dialogs.)
QList<Download*> SheetsOf(const QWidget& owner);
