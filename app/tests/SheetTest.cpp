// The reading sheet window: its initial state, the shared header texts, "Show:", the colour
// toggle and picks of the band colours on a real sheet, and the swatches' mouse tracking.
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cmath>

#include "TestSupport.h"
#include "acquisition/SharedState.h"
#include "app/CMainFrame.h"
#include "app/CVeltaApp.h"
#include "app/CVeltaDoc.h"
#include "app/chart/CDraw.h"
#include "app/sheet/CMyButton.h"
#include "app/sheet/ColourDialogService.h"
#include "app/sheet/DialogUnits.h"
#include "app/sheet/Download.h"
#include "app/sheet/QtColour.h"
#include "app/sheet/TFColorListCtrl.h"
#include "sheet/BandColours.h"
#include "sheet/ControlIds.h"
#include "sheet/DefaultBandColours.h"
#include "sheet/SheetModel.h"

namespace {

// FILE01: 12.3, 15.0, 9.8; FILE02: 20.0, 30.0; the rest "(CLR)".
std::unique_ptr<Download> FilledSheet(CVeltaApp& app) {
    // The first index of the grid is the file and the second the row, so cells[1][0] appears in
    // row 0 of column 2, because column 0 holds the row numbers.
    auto sheet = std::make_unique<Download>(app.Document());
    ReadingGridCells cells = ClearedReadingTable();
    cells[0][0] = L"12.3";
    cells[0][1] = L"15.0";
    cells[0][2] = L"9.8";
    cells[1][0] = L"20.0";
    cells[1][1] = L"30.0";
    sheet->FillCells(cells);
    sheet->show();
    // Computes the statistics over all files. The reading count is therefore 5 before a test
    // touches "Show:", and the limits used for the first colouring are those of all five readings.
    sheet->ShowOpenedFileStatistics();
    return sheet;
}

// Reads the colour stored for the cell, not what is drawn on screen; listDrawsCellColoursAndTexts
// covers the drawing. Column 0 is the row number, so file n is in column n.
COLORREF Background(const Download& sheet, int row, int column) {
    return sheet.List()->CellColours(row, column).background;
}

// Columns 1 … 5 of rows 0 … 2: which cells are not white.
QString PaintedCells(const Download& sheet) {
    // Yields one group per row, closed by '|'. With every filled cell painted the result is
    // "##...|##...|#....|": FILE01 has readings in rows 0 to 2, FILE02 only in rows 0 and 1. A
    // cell painted white would count as unpainted.
    QString map;
    for (int row = 0; row < 3; ++row) {
        for (int column = 1; column <= kGaugeFileCount; ++column) {
            map += Background(sheet, row, column) == kWhite ? '.' : '#';
        }
        map += '|';
    }
    return map;
}

// Stands in for a choice made by the user. Changing the index from code does not make QComboBox
// emit activated, so the signal is emitted by hand. The index has to be set first, so that a
// handler that asks the box already finds the new item.
void SelectShow(Download& sheet, int index) {
    sheet.ShowBox()->setCurrentIndex(index);
    emit sheet.ShowBox()->activated(index);
}

// Copy of the three colour flags, so that a test can compare them in one step. The order in the
// braces matters: {1, 0, 1} means colours on, next press does not paint, showPlain set.
struct ColourFlags {
    int on, paintsNext, showPlain;
    bool operator==(const ColourFlags&) const = default;
};

// Takes the ColourState part of the session, so the tests can pass app->Session() directly.
ColourFlags Flags(const ColourState& state) {
    return {state.g_bColorOn, state.g_bColorPaintsNext, state.g_bShowPlain};
}

// The contrast ratio of two colours as the web's accessibility guidelines define it (1 … 21).
double Contrast(const QColor& a, const QColor& b) {
    // Relative luminance: each channel is made linear first, then weighted. The weights add up to
    // 1, so black gives 0 and white gives 1.
    const auto luminance = [](const QColor& colour) {
        const auto channel = [](double value) {
            return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
               0.0722 * channel(colour.blueF());
    };
    // Sorting the two luminances makes the order of the arguments irrelevant and keeps the ratio
    // at 1 or above. Black against white gives 1.05 / 0.05 = 21, equal colours give 1.
    const double lighter = std::max(luminance(a), luminance(b));
    const double darker = std::min(luminance(a), luminance(b));
    return (lighter + 0.05) / (darker + 0.05);
}

}  // namespace

// Qt Test runs each private slot as one test, in the order declared here. Apart from the unit
// conversion, each test builds its own environment, application and sheet, so none relies on what
// an earlier one left behind.
class SheetTest : public QObject {
    Q_OBJECT

  private slots:
    void dialogUnitsConvertWithBaseUnits();
    void newSheetState();
    void widgetsShowTheSheetModel();
    void headerEditsFeedSharedTexts();
    void showChangeComputesChosenFile();
    void colourToggleSequence();
    void showChangeWhileColoured();
    void colourPickPaintsAndCancelChangesNothing();
    void paintingRepaintsListOnce();
    void listDrawsCellColoursAndTexts();
    void swatchTracksMouse();
    void swatchAndChartPaintTheirColours();
    void chartStandsOutInEveryLook();
};

void SheetTest::dialogUnitsConvertWithBaseUnits() {
    // Horizontal units are quarters of the base width, vertical ones eighths of the base height.
    // The expected positions are cut, not rounded: 21 * 6 / 4 = 31.5 gives 31, and 99 * 13 / 8 =
    // 160.875 gives 160. The sizes fit the distance between cut edges: (21 + 266) * 7 / 4 = 502.25
    // gives 502, less 36 is 466.
    const struct {
        int baseX, baseY;
        QRect list;
        QSize sheet;
    } cases[] = {
        {6, 13, QRect(31, 160, 399, 317), QSize(650, 540)},
        {7, 14, QRect(36, 173, 466, 341), QSize(758, 581)},
    };
    for (const auto& c : cases) {
        const DialogUnits units(c.baseX, c.baseY);
        QCOMPARE(units.ToPixels(21, 99, 266, 195), c.list);
        // The reference size belongs to base units 6 and 13, so the first case returns it
        // unchanged. With 7 and 14 the width is 650 * 7 / 6 = 758.3 and the height 540 * 14 / 13 =
        // 581.5, both cut to whole pixels.
        QCOMPARE(units.ScaleFromReference({650, 540}), c.sheet);
    }
}

void SheetTest::newSheetState() {
    // The order of these declarations matters: locals are destroyed in reverse, so the sheet goes
    // before the application whose document it uses, and the environment goes last.
    TestEnvironment env;
    auto app = StartApp();
    Download sheet(app->Document());
    TFColorListCtrl* list = sheet.List();
    QCOMPARE(list->GetItemCount(), 100);
    QCOMPARE(list->GetColumnCount(), 6);
    QCOMPARE(list->GetItemText(0, 0), std::wstring(L"1"));
    QCOMPARE(list->GetItemText(99, 0), std::wstring(L"100"));
    for (int column = 1; column <= 5; ++column) {
        QCOMPARE(list->model()->headerData(column, Qt::Horizontal).toString(),
                 QStringLiteral("FILE0%1").arg(column));
        QCOMPARE(list->columnWidth(column), 70);
        for (int row = 0; row < 100; ++row)
            QCOMPARE(sheet.CellText(row, column), std::wstring(kClearText));
    }
    QCOMPARE(list->columnWidth(0), 30);
    QVERIFY(list->showGrid());
    // The box shows "ALL" although no item is chosen, so the text and the index are checked
    // separately. Code that reads the index has to cope with -1 until the first choice.
    QCOMPARE(sheet.ShowBox()->currentText(), QStringLiteral("ALL"));
    QCOMPARE(sheet.ShowBox()->currentIndex(), -1);
    QStringList items;
    for (int i = 0; i < sheet.ShowBox()->count(); ++i) items << sheet.ShowBox()->itemText(i);
    QCOMPARE(items, (QStringList{"ALL", "FILE01", "FILE02", "FILE03", "FILE04", "FILE05"}));
    for (const int id : {IDC_MEAN, IDC_MAXIMUM, IDC_MINIMUM, IDC_READING_COUNT, IDC_CLEAR_COUNT}) {
        QVERIFY(sheet.Label(id)->text().isEmpty());
    }
    for (const int id : kLimitEditIds) QVERIFY(sheet.Edit(id)->text().isEmpty());
    for (int band = 0; band < kBandCount; ++band) {
        QCOMPARE(sheet.Swatch(band)->m_clrFace, DefaultBandColour(band));
    }
    QCOMPARE(sheet.windowTitle(), QStringLiteral("Dialog"));
    // The chart reaches 3 pixels left of its control, and right and down to the sheet's edges.
    const QRect chart = sheet.Chart()->geometry();
    QVERIFY(chart.width() >= CDraw::kWidth && chart.height() >= CDraw::kHeight);
    // QRect::right() and bottom() name the last pixel inside the rectangle, hence the - 1 against
    // the width and height of the sheet.
    QCOMPARE(chart.right(), sheet.width() - 1);
    QCOMPARE(chart.bottom(), sheet.height() - 1);
}

// The list, the edits and the labels show the sheet's model; what is typed goes into it.
void SheetTest::widgetsShowTheSheetModel() {
    TestEnvironment env;
    auto app = StartApp();
    Download sheet(app->Document());
    sheet.show();
    SheetModel& model = sheet.Model();
    // The spy is connected before the write, since it only records signals emitted after its
    // creation.
    QSignalSpy changes(&sheet.List()->Model(), &QAbstractItemModel::dataChanged);
    // File and row both count from 0 here: file 2 is list column 3 (FILE03), and row 7 carries the
    // row number "8".
    model.SetReading(2, 7, L"4.56");
    QCOMPARE(changes.size(), 1);
    const QAbstractItemModel* list = sheet.List()->model();
    QCOMPARE(list->data(list->index(7, 3)).toString(), QStringLiteral("4.56"));
    QCOMPARE(list->data(list->index(7, 0)).toString(), QStringLiteral("8"));

    const struct {
        int id;
        const char* text;
    } written[] = {{IDC_LIMIT2, "7.5"}, {IDC_MEAN, "3.25"}, {IDC_COMMENT2, "north"}};
    for (const auto& item : written) {
        model.SetText(item.id, QString::fromUtf8(item.text).toStdWString());
        QLabel* label = sheet.Label(item.id);
        // Label() gives null for an id that belongs to an edit, and the text is then taken from
        // Edit(). This lets one table mix both kinds of control.
        const QString shown = label != nullptr ? label->text() : sheet.Edit(item.id)->text();
        QCOMPARE(shown, QString::fromUtf8(item.text));
    }
    // The comment was written through the model only, so this shows that such a write reaches the
    // shared texts as well.
    QCOMPARE(app->Session().g_strComment2, std::wstring(L"north"));

    // Has to come before the typing: without it, the reading and texts written above could already
    // account for the unsaved changes checked below.
    model.MarkInFile();
    QLineEdit* operatorEdit = sheet.Edit(IDC_OPERATOR);
    operatorEdit->setFocus();
    // Real key events go through the edit's own input handling, unlike setText(). The typed name
    // must then arrive in three places: the model's text, the header of its contents and the
    // session.
    QTest::keyClicks(operatorEdit, QStringLiteral("Ana"));
    QCOMPARE(model.Text(IDC_OPERATOR), std::wstring(L"Ana"));
    QCOMPARE(model.Contents().header.operatorName, std::wstring(L"Ana"));
    QVERIFY(sheet.HasUnsavedChanges());
    QCOMPARE(app->Session().g_strOperator, std::wstring(L"Ana"));
}

void SheetTest::headerEditsFeedSharedTexts() {
    TestEnvironment env;
    auto app = StartApp();
    Download first(app->Document());
    // setText() emits textChanged but not textEdited, so the shared text must also follow changes
    // made by code.
    first.Edit(IDC_JOB_NAME)->setText(QStringLiteral("Tank 4"));
    first.Edit(IDC_COMMENT3)->setText(QStringLiteral("rust"));
    QCOMPARE(app->Session().g_strJobName, std::wstring(L"Tank 4"));
    QCOMPARE(app->Session().g_strComment3, std::wstring(L"rust"));

    // Creating a second sheet empties the shared texts, while the first sheet keeps what its own
    // edits show. After that both sheets write to the same session: the job name below comes from
    // the first and the operator from the second.
    Download second(app->Document());
    QVERIFY(app->Session().g_strJobName.empty() && app->Session().g_strComment3.empty());
    QCOMPARE(first.Edit(IDC_JOB_NAME)->text(), QStringLiteral("Tank 4"));
    first.Edit(IDC_JOB_NAME)->setText(QStringLiteral("Tank 5"));
    second.Edit(IDC_OPERATOR)->setText(QStringLiteral("Ana"));
    QCOMPARE(app->Session().g_strJobName, std::wstring(L"Tank 5"));
    QCOMPARE(app->Session().g_strOperator, std::wstring(L"Ana"));
}

void SheetTest::showChangeComputesChosenFile() {
    TestEnvironment env;
    auto app = StartApp();
    auto sheet = FilledSheet(*app);
    QCOMPARE(sheet->Label(IDC_READING_COUNT)->text(), QStringLiteral("5"));
    // Index 0 is "ALL", so index 1 is FILE01 and index 2 is FILE02.
    SelectShow(*sheet, 1);
    // Worked from 12.3, 15.0 and 9.8: the mean is 37.1 / 3 = 12.37, shown as 12.4, and 100 rows
    // less 3 readings leave 97 clear. The range is 5.2; the first limit lies a tenth of it below
    // the maximum (14.48) and the fifth a tenth above the minimum (10.32).
    const struct {
        int id;
        const char* text;
    } expected[] = {{IDC_MEAN, "12.4"},       {IDC_MAXIMUM, "15.0"},   {IDC_MINIMUM, "9.8"},
                    {IDC_READING_COUNT, "3"}, {IDC_CLEAR_COUNT, "97"}, {IDC_LIMIT1, "14.5"},
                    {IDC_LIMIT5, "10.3"}};
    for (const auto& item : expected) {
        QLabel* label = sheet->Label(item.id);
        const QString text = label != nullptr ? label->text() : sheet->Edit(item.id)->text();
        QCOMPARE(text, QString::fromLatin1(item.text));
    }
    // Slot 0 counts readings over the first limit, here 15.0. The limits in between are about
    // 13.4, 12.4 and 11.4, so 12.3 falls into slot 3, and 9.8 lies below the last limit, in slot
    // 5.
    QCOMPARE(app->Session().g_nBandCount, (std::array<int, kBandCount>{1, 0, 0, 1, 0, 1}));
    SelectShow(*sheet, 2);
    QCOMPARE(sheet->Label(IDC_MAXIMUM)->text(), QStringLiteral("30.0"));
    QCOMPARE(sheet->Label(IDC_READING_COUNT)->text(), QStringLiteral("2"));
}

void SheetTest::colourToggleSequence() {
    TestEnvironment env;
    auto app = StartApp();
    auto sheet = FilledSheet(*app);
    // The third press must repeat the first exactly, which shows that clearing leaves nothing
    // behind that would alter the next painting.
    const struct {
        const char* step;
        ColourFlags flags;
        const char* painted;
    } presses[] = {
        {"first press paints", {1, 0, 1}, "##...|##...|#....|"},
        {"second press clears", {0, 1, 1}, ".....|.....|.....|"},
        {"third press paints", {1, 0, 1}, "##...|##...|#....|"},
    };
    for (const auto& press : presses) {
        sheet->ColorButton()->click();
        QVERIFY2(Flags(app->Session()) == press.flags, press.step);
        QCOMPARE(PaintedCells(*sheet), QString::fromLatin1(press.painted));
    }
    // Limits over all files 28.0, 23.9, 19.9, 15.9, 11.8: 30.0 is over range, 20.0 band 2,
    // 15.0 band 4 and 9.8 band 5.
    QCOMPARE(Background(*sheet, 1, 2), DefaultBandColour(0));
    QCOMPARE(Background(*sheet, 0, 2), DefaultBandColour(2));
    QCOMPARE(Background(*sheet, 1, 1), DefaultBandColour(4));
    QCOMPARE(Background(*sheet, 2, 1), DefaultBandColour(5));
    QCOMPARE(Background(*sheet, 3, 1), kWhite);
}

void SheetTest::showChangeWhileColoured() {
    TestEnvironment env;
    auto app = StartApp();
    auto sheet = FilledSheet(*app);
    sheet->ColorButton()->click();
    // A Show change with colours on repaints at once and for the chosen file only: the FILE01
    // cells go back to white and the two FILE02 readings stay painted. It also turns showPlain to
    // 0, and the button press that follows leaves that flag alone.
    SelectShow(*sheet, 2);
    QCOMPARE(Flags(app->Session()), (ColourFlags{1, 0, 0}));
    QCOMPARE(PaintedCells(*sheet), QStringLiteral(".#...|.#...|.....|"));
    sheet->ColorButton()->click();
    QCOMPARE(Flags(app->Session()), (ColourFlags{0, 1, 0}));
    QCOMPARE(PaintedCells(*sheet), QStringLiteral(".....|.....|.....|"));
    // With colours off a Show change computes without painting.
    SelectShow(*sheet, 1);
    // The second Show change turns showPlain back to 1, while on and paintsNext keep the values
    // from the press that cleared the cells.
    QCOMPARE(Flags(app->Session()), (ColourFlags{0, 1, 1}));
    QCOMPARE(PaintedCells(*sheet), QStringLiteral(".....|.....|.....|"));
}

void SheetTest::colourPickPaintsAndCancelChangesNothing() {
    TestEnvironment env;
    auto app = StartApp();
    auto sheet = FilledSheet(*app);
    const COLORREF green = MakeColour(0, 200, 0);
    std::optional<COLORREF> answer = green;
    QList<int> askedBands;
    // The responder answers in place of the colour dialog and must be set before a swatch is
    // clicked. It captures answer by reference, so assigning std::nullopt further down turns the
    // next reply into a cancel.
    ColourDialogService::SetResponder([&](int band, COLORREF) {
        askedBands << band;
        return answer;
    });
    sheet->Swatch(0)->click();
    QCOMPARE(askedBands, QList<int>{0});
    QCOMPARE(sheet->Swatch(0)->m_clrFace, green);
    QCOMPARE(app->Session().g_clrBand[0], green);
    QCOMPARE(Background(*sheet, 1, 2), green);  // painted at once, colours were off
    // The pick paints the readings of the other bands too, in their unchanged colours: 15.0 lies
    // in band 4.
    QCOMPARE(Background(*sheet, 1, 1), DefaultBandColour(4));
    // Cells are painted here although on is 0. It is paintsNext being 0 that makes the next button
    // press clear the cells instead of painting them.
    QCOMPARE(Flags(app->Session()), (ColourFlags{0, 0, 1}));
    sheet->ColorButton()->click();
    QCOMPARE(PaintedCells(*sheet), QStringLiteral(".....|.....|.....|"));

    // From here the reply is a cancel. The swatch, the cells and the flags must all stay as the
    // press above left them, with paintsNext back at 1.
    answer = std::nullopt;
    sheet->Swatch(5)->click();
    QCOMPARE(sheet->Swatch(5)->m_clrFace, DefaultBandColour(5));
    QCOMPARE(PaintedCells(*sheet), QStringLiteral(".....|.....|.....|"));
    QCOMPARE(Flags(app->Session()), (ColourFlags{0, 1, 1}));
}

void SheetTest::paintingRepaintsListOnce() {
    TestEnvironment env;
    auto app = StartApp();
    auto sheet = FilledSheet(*app);
    // Created after the sheet is filled, so the signals from filling are not counted. Five cells
    // change colour per press, yet one dataChanged has to cover them all; a signal for each cell
    // would make the count 5.
    QSignalSpy changes(&sheet->List()->Model(), &QAbstractItemModel::dataChanged);
    sheet->ColorButton()->click();
    QCOMPARE(changes.size(), 1);
    sheet->ColorButton()->click();
    QCOMPARE(changes.size(), 2);
}

// What the list shows, not only what it stores: each cell's background and its text in black.
void SheetTest::listDrawsCellColoursAndTexts() {
    TestEnvironment env;
    auto app = StartApp();
    auto sheet = FilledSheet(*app);
    sheet->ColorButton()->click();
    TFColorListCtrl* list = sheet->List();
    // The viewport is grabbed rather than the whole list, because visualRect() gives its
    // rectangles in viewport coordinates. With the headers included, the cut-outs would be
    // shifted.
    const QImage shown = list->viewport()->grab().toImage();
    const auto cellPixels = [&](int row, int column) {
        const QRect cell =
            list->visualRect(list->Model().index(row, column)).adjusted(2, 2, -2, -2);
        return shown.copy(cell);
    };
    const auto countOf = [](const QImage& image, const auto& matches) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) count += matches(image.pixelColor(x, y));
        }
        return count;
    };
    // The margin up to 50 lets smoothed text edges count as black. The red of band 5, (210, 0, 0),
    // has a grey value of 72 and so is not mistaken for text.
    const auto nearBlack = [](const QColor& colour) { return qGray(colour.rgb()) < 50; };
    const struct {
        int row, column;
        QColor background;
    } cells[] = {
        {1, 2, ToQColor(DefaultBandColour(0))},  // 30.0, over range
        {2, 1, ToQColor(DefaultBandColour(5))},  // 9.8, band 5
        {3, 1, QColor(Qt::white)},               // "(CLR)"
        {0, 0, QColor(Qt::white)},               // row number
    };
    for (const auto& cell : cells) {
        const QImage pixels = cellPixels(cell.row, cell.column);
        const QString where = QStringLiteral("row %1 column %2").arg(cell.row).arg(cell.column);
        QCOMPARE(pixels.pixelColor(0, 0), cell.background);
        const auto isBackground = [&](const QColor& colour) { return colour == cell.background; };
        // More than half of the pixels must have the exact background colour, so a cell coloured
        // only at its corner or edge does not pass. The check after it makes sure that text is
        // drawn on top.
        QVERIFY2(countOf(pixels, isBackground) > pixels.width() * pixels.height() / 2,
                 qPrintable(where));
        QVERIFY2(countOf(pixels, nearBlack) > 0, qPrintable(where));
    }
}

void SheetTest::swatchTracksMouse() {
    TestEnvironment env;
    auto app = StartApp();
    auto sheet = FilledSheet(*app);
    CMyButton* swatch = sheet->Swatch(1);
    QTest::mouseMove(swatch, swatch->rect().center());
    // The move may be handled only once the event loop runs, so the check is repeated until it
    // holds or times out.
    QTRY_VERIFY(swatch->Tracking());
    QVERIFY(swatch->Hover());
    // While the swatch holds the mouse grab it also receives moves outside its own area, which is
    // how it can notice that the pointer has left.
    QCOMPARE(QWidget::mouseGrabber(), swatch);
    // Sent straight to the swatch with a position outside its rectangle. One such move must end
    // both tracking and hover and release the grab; a grab left behind would keep mouse events
    // from other widgets.
    QMouseEvent outside(QEvent::MouseMove, QPointF(-20, -20),
                        swatch->mapToGlobal(QPointF(-20, -20)), Qt::NoButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(swatch, &outside);
    QVERIFY(!swatch->Tracking());
    QVERIFY(!swatch->Hover());
    QVERIFY(QWidget::mouseGrabber() == nullptr);
}

void SheetTest::swatchAndChartPaintTheirColours() {
    TestEnvironment env;
    auto app = StartApp();
    Download sheet(app->Document());
    CMyButton* swatch = sheet.Swatch(5);
    // grab() renders the widget even though this sheet is never shown.
    const QImage face = swatch->grab().toImage();
    QCOMPARE(face.pixelColor(face.rect().center()), QColor(210, 0, 0));
    QVERIFY(face.pixelColor(0, 0) != QColor(210, 0, 0));  // rounded corner

    // Band 1 holds every counted reading: a full-height bar in its colour, 3 pixels further
    // right in the widget than in the control, and no bar over the empty over-range slot.
    app->Session().g_nBandCount = {0, 4, 0, 0, 0, 0};
    // The shared values are set by hand, without computing statistics, and the grab below makes
    // the chart paint from them. The other bands are black, so a bar painted in a wrong band's
    // colour would not come out green.
    app->Session().g_nBandPercent = {0, 100, 0, 0, 0, 0};
    app->Session().g_nBandCountMax = 4;
    app->Session().g_clrBand = {kBlack, MakeColour(0, 200, 0), kBlack, kBlack, kBlack, kBlack};
    const QImage chart = sheet.Chart()->grab().toImage();
    // Slot 1 starts at x = 24 in the control, and 10 pixels further is inside its bar. Slot 0
    // starts at -3, which is why the chart needs room to the left of its control.
    const int slot1Middle = 24 + 10 + CDraw::kLeftReach;
    // The same colour at y = 60 and near the top at y = 20 shows that the bar reaches full height.
    QCOMPARE(chart.pixelColor(slot1Middle, 60), QColor(0, 200, 0));
    QCOMPARE(chart.pixelColor(slot1Middle, 20), QColor(0, 200, 0));
    QCOMPARE(chart.pixelColor(20 + CDraw::kLeftReach, 114), QColor(Qt::black));  // base line
    // The empty slot must show neither its own band colour, black, nor the green of its neighbour.
    QVERIFY(chart.pixelColor(-3 + 10 + CDraw::kLeftReach, 60) != QColor(0, 0, 0));
    QVERIFY(chart.pixelColor(-3 + 10 + CDraw::kLeftReach, 60) != QColor(0, 200, 0));

    // A count of 100 under the last slot starts at x = 137 and runs past x = 152: drawn whole.
    app->Session().g_nBandCount = {0, 0, 0, 0, 0, 100};
    app->Session().g_nBandCountMax = 100;
    const QImage full = sheet.Chart()->grab().toImage();
    bool inkPastBars = false;
    // Looks for dark pixels below the base line at y = 114 and to the right of x = 152. If the
    // number were clipped at the last slot, this area would hold no ink.
    for (int x = 153 + CDraw::kLeftReach; x < full.width(); ++x) {
        for (int y = 117; y < 130; ++y) inkPastBars |= qGray(full.pixel(x, y)) < 128;
    }
    QVERIFY(inkPastBars);
}

// The chart draws in black: its base line must stand out from what lies around it in every look,
// the dark one too.
void SheetTest::chartStandsOutInEveryLook() {
    TestEnvironment env;
    auto app = StartApp();
    Download sheet(app->Document());
    sheet.show();
    const QPoint baseLine(20 + CDraw::kLeftReach, 114);  // between the first two slots
    // Six pixels above the line in the same gap between the slots, so the sample hits the
    // background and no bar.
    const QPoint beside = baseLine - QPoint(0, 6);
    // The sheet stays open while the looks are switched one after another, so the chart has to
    // follow a change made during its lifetime, not just start out readable.
    for (const int id : {205, 206, 207, 208, 209, 210, 215, 216, 217, 218, 219}) {
        QVERIFY(app->Router().Execute(id));
        const QImage chart = sheet.Chart()->grab().toImage();
        const double contrast = Contrast(chart.pixelColor(baseLine), chart.pixelColor(beside));
        // For a black line, a ratio of 3 needs a background luminance of at least 0.1, since (0.1
        // + 0.05) / 0.05 = 3.
        QVERIFY2(contrast >= 3.0, qPrintable(QStringLiteral("look %1: the base line has a contrast "
                                                            "of %2 with the background")
                                                 .arg(id)
                                                 .arg(contrast)));
    }
}

// Supplies main() with the QApplication that the widgets need. The .moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(SheetTest)
#include "SheetTest.moc"
