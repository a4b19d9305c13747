/*
 * Builds one sheet of readings from template coordinates and keeps its widgets, its model and the
 * session in step. Texts travel through the model: a typed or written text goes to SetText, the
 * model calls TextChanged, and that updates the widget and, for a header field, the session's
 * copy. Limits, colours and statistics are left to the BandColours object, which works back
 * through this class's methods for cells, swatches and texts. The document points to the sheet
 * last used, which the event filter keeps up to date.
 */
#include "app/sheet/Download.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTime>
#include <algorithm>

#include "app/CVeltaDoc.h"
#include "app/MessageBoxService.h"
#include "app/chart/CDraw.h"
#include "app/sheet/CMyButton.h"
#include "app/sheet/ColourDialogService.h"
#include "app/sheet/DialogUnits.h"
#include "app/sheet/TFColorListCtrl.h"
#include "sheet/ControlIds.h"
#include "sheet/DefaultBandColours.h"
#include "sheet/VeltaSession.h"

namespace {

// The template's size is in dialog units: with base units of 6 × 13 it comes to 643 × 513 pixels.
// The two column widths below go to the list without such scaling.
constexpr int kTemplateWidth = 429;
constexpr int kTemplateHeight = 316;
constexpr int kNumberColumnWidth = 30;
constexpr int kFileColumnWidth = 70;
const QString kShowAll = QStringLiteral("ALL");

struct TemplateRect {
    int x, y, width, height;
};

struct EditPlace {
    int id;
    TemplateRect rect;
};

// Each id listed here needs a case in SharedHeaderText, because OnInitDialog passes them all to
// OnHeaderChanged, which uses the returned pointer without a test.
constexpr EditPlace kHeaderEdits[] = {
    {IDC_JOB_NAME, {57, 6, 97, 12}},   {IDC_DATE, {193, 6, 93, 12}},
    {IDC_OPERATOR, {57, 18, 97, 12}},  {IDC_COMMENT1, {22, 47, 266, 12}},
    {IDC_COMMENT2, {22, 58, 266, 12}}, {IDC_COMMENT3, {22, 69, 266, 12}},
    {IDC_COMMENT4, {22, 80, 266, 12}},
};

// Over range first, then bands 1 … 5: swatch row y, and the limit edit beside it.
constexpr int kBandRowY[kBandCount] = {94, 112, 130, 149, 168, 186};

// Points into the state itself, so writing through the result changes the shared text. Null means
// that the control has no header text; OnEditTyped relies on this to tell a limit edit from a
// header edit.
std::wstring* SharedHeaderText(SharedState& state, int controlId) {
    switch (controlId) {
        case IDC_JOB_NAME:
            return &state.g_strJobName;
        case IDC_DATE:
            return &state.g_strDate;
        case IDC_OPERATOR:
            return &state.g_strOperator;
        case IDC_COMMENT1:
            return &state.g_strComment1;
        case IDC_COMMENT2:
            return &state.g_strComment2;
        case IDC_COMMENT3:
            return &state.g_strComment3;
        case IDC_COMMENT4:
            return &state.g_strComment4;
        default:
            return nullptr;
    }
}

}  // namespace

Download::Download(CVeltaDoc* doc, QWidget* owner)
    : QDialog(owner),
      m_pDoc(doc),
      m_session(doc->Session()),
      m_colours(std::make_unique<BandColours>(*this, m_session)) {
    // The destructor takes this registration back, so that the model does not call a sheet that is
    // gone.
    m_pModel->AddObserver(*this);
    setWindowTitle(QStringLiteral("Dialog"));
    // The font must be set before the controls are created, since each creating method takes its
    // dialog units from font().
    setFont(DialogFont());
    CreateControls();
    OnInitDialog();
}

Download::~Download() {
    m_pModel->RemoveObserver(*this);
    // Another sheet may have become the current one since, and its entry has to stay.
    if (m_pDoc->m_pSheet == this) m_pDoc->m_pSheet = nullptr;
}

void Download::CreateControls() {
    const DialogUnits units(font());
    resize(units.ToPixels(0, 0, kTemplateWidth, kTemplateHeight).size());
    CreateStaticTexts();
    CreateEdits();
    CreateStatisticsLabels();
    CreateBandControls();

    m_list = new TFColorListCtrl(m_pModel, kRowsPerFile, kGaugeFileCount + 1, this);
    m_list->setGeometry(units.ToPixels(21, 99, 266, 195));

    m_cbShow = new QComboBox(this);
    m_cbShow->setEditable(true);
    // Typed text does not become an item, so the list keeps just the entries that OnInitDialog
    // adds.
    m_cbShow->setInsertPolicy(QComboBox::NoInsert);
    const QRect showRect = units.ToPixels(353, 6, 70, 12);
    // Only the place and the width come from the template; the height is what the style needs for
    // a combo box.
    m_cbShow->setGeometry(showRect.x(), showRect.y(), showRect.width(),
                          m_cbShow->sizeHint().height());
    // activated is emitted for a user's choice and not when code sets the index, so filling the
    // box in OnInitDialog does not run OnShowChange.
    connect(m_cbShow, &QComboBox::activated, this, [this] { m_colours->OnShowChange(); });

    // This has to follow the creation of all controls, as a child added later would not be
    // watched. The search goes down through nested children too, such as the combo box's own edit;
    // the sheet itself is not among them and is added separately.
    for (QWidget* child : findChildren<QWidget*>()) TrackCurrentSheet(child);
    TrackCurrentSheet(this);
}

void Download::CreateStaticTexts() {
    const DialogUnits units(font());
    const struct {
        const char* text;
        TemplateRect rect;
    } statics[] = {
        {"Job Name:", {21, 6, 36, 13}},    {"Date:", {172, 6, 21, 11}},
        {"Operator:", {21, 18, 31, 9}},    {"Comments:", {21, 33, 38, 9}},
        {"Show:", {311, 6, 23, 12}},       {"Mean:", {311, 22, 48, 8}},
        {"Maximum:", {311, 36, 48, 8}},    {"Minimum:", {311, 49, 48, 8}},
        {"#Readings:", {311, 62, 48, 8}},  {"#Clear:", {311, 76, 48, 8}},
        {"Over Range", {355, 95, 46, 10}},
    };
    for (const auto& item : statics) {
        auto* label = new QLabel(QString::fromUtf8(item.text), this);
        label->setGeometry(
            units.ToPixels(item.rect.x, item.rect.y, item.rect.width, item.rect.height));
    }
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: gray"));
    divider->setGeometry(units.ToPixels(301, 0, 1, kTemplateHeight));
}

void Download::CreateEdits() {
    const DialogUnits units(font());
    for (const auto& place : kHeaderEdits) {
        auto* edit = new QLineEdit(this);
        edit->setGeometry(
            units.ToPixels(place.rect.x, place.rect.y, place.rect.width, place.rect.height));
        m_edits[place.id] = edit;
    }
    for (int limit = 0; limit < kLimitCount; ++limit) {
        auto* edit = new QLineEdit(this);
        // Limit n sits on the row of band n + 1, so limit 0 is at y 112. Row 0, at y 94, has the
        // fixed text "Over Range" in place of an edit. kLimitCount must therefore stay below
        // kBandCount.
        edit->setGeometry(units.ToPixels(351, kBandRowY[limit + 1], 61, 14));
        m_edits[kLimitEditIds[static_cast<size_t>(limit)]] = edit;
    }
    for (const auto& [id, edit] : m_edits) {
        // The id is copied because a lambda cannot capture a structured binding before C++20.
        const int controlId = id;
        // textChanged comes for typed text and for text set by code alike; OnEditTyped tells the
        // two apart.
        connect(edit, &QLineEdit::textChanged, this, [this, controlId] { OnEditTyped(controlId); });
    }
}

void Download::CreateStatisticsLabels() {
    const DialogUnits units(font());
    const struct {
        int id;
        TemplateRect rect;
    } labels[] = {{IDC_MEAN, {361, 22, 29, 8}},
                  {IDC_MAXIMUM, {361, 36, 31, 8}},
                  {IDC_MINIMUM, {361, 49, 36, 8}},
                  {IDC_READING_COUNT, {361, 63, 32, 8}},
                  {IDC_CLEAR_COUNT, {361, 76, 45, 8}}};
    for (const auto& item : labels) {
        auto* label = new QLabel(this);
        label->setGeometry(
            units.ToPixels(item.rect.x, item.rect.y, item.rect.width, item.rect.height));
        m_labels[item.id] = label;
    }
    // Between "#Clear:" and the bands, so nothing of the sheet moves for it.
    m_unitsLabel = new QLabel(this);
    m_unitsLabel->setGeometry(units.ToPixels(311, 85, 95, 9));
}

void Download::CreateBandControls() {
    const DialogUnits units(font());
    for (int band = 0; band < kBandCount; ++band) {
        auto* swatch = new CMyButton(this);
        swatch->setGeometry(units.ToPixels(323, kBandRowY[band], 26, 14));
        m_swatches[static_cast<size_t>(band)] = swatch;
    }
    m_btnColor = new QPushButton(QStringLiteral("Color"), this);
    // A push button in a dialog is an auto-default button unless told otherwise, and Enter in one
    // of the edits would then press it and toggle the colours.
    m_btnColor->setAutoDefault(false);
    m_btnColor->setGeometry(units.ToPixels(345, 206, 50, 14));
    connect(m_btnColor, &QPushButton::clicked, this, [this] { m_colours->OnColourToggle(); });
    for (int band = 0; band < kBandCount; ++band) {
        connect(Swatch(band), &CMyButton::clicked, this,
                [this, band] { m_colours->OnColourPick(band); });
    }
    // Only the top left corner is taken from the template. The chart's height is in pixels and
    // does not grow with the font, which PlaceBelowMainWindow allows for.
    m_chart = new CDraw(this, units.ToPixels(317, 229, 103, 59).topLeft(), m_session);
}

void Download::OnInitDialog() {
    m_session.ResetColourFlags();
    m_session.g_nBandCount.fill(0);
    m_cbShow->setEditText(kShowAll);
    // Puts this sheet's header texts in the session in place of those that stood there.
    for (const auto& place : kHeaderEdits) OnHeaderChanged(place.id);
    for (const char* item : {"FILE01", "FILE02", "FILE03", "FILE04", "FILE05", "ALL"}) {
        AddShowItem(QString::fromLatin1(item));
    }
    // The first item inserted into an empty combo box becomes its selection and replaces the edit
    // text. Clearing the selection empties the text as well, so "ALL" is written once more. Until
    // the user chooses, ShowSelection returns -1 while ShowText returns "ALL".
    m_cbShow->setCurrentIndex(-1);
    m_cbShow->setEditText(kShowAll);
    for (int band = 0; band < kBandCount; ++band) {
        Swatch(band)->SetFaceColour(DefaultBandColour(band));
    }
    m_list->InsertColumn(0, QString(), Qt::AlignLeft, kNumberColumnWidth);
    for (int column = 1; column <= kGaugeFileCount; ++column) {
        m_list->InsertColumn(column, QStringLiteral("FILE0%1").arg(column), Qt::AlignHCenter,
                             kFileColumnWidth);
    }
    for (int row = 0; row < kRowsPerFile; ++row) {
        // Rows count from 0 but are labelled from 1, so row 0 shows "1".
        m_list->InsertItem(row, std::to_wstring(row + 1));
        m_list->AttachRowColours(row);
    }
}

// The box keeps its items sorted, as a sorted combo box does: "ALL" comes before "FILE01".
void Download::AddShowItem(const QString& text) {
    // Stops at the first item that sorts after the new text, so an equal text would go behind the
    // one already there. The six items end up with "ALL" at index 0 and "FILE01" to "FILE05" at 1
    // to 5, whatever order they are added in.
    int position = 0;
    while (position < m_cbShow->count() &&
           QString::compare(m_cbShow->itemText(position), text, Qt::CaseInsensitive) <= 0) {
        ++position;
    }
    m_cbShow->insertItem(position, text);
}

void Download::TrackCurrentSheet(QObject* object) { object->installEventFilter(this); }

// Any mouse movement over the sheet or one of its controls makes it the current sheet, and so
// does the keyboard focus coming to it (by a key, a click or the window manager): a user
// without a mouse saves the sheet they type in. The later of the two decides.
bool Download::eventFilter(QObject* watched, QEvent* event) {
    // Enter is needed beside the move events: a widget without mouse tracking gets no MouseMove
    // while no button is held.
    switch (event->type()) {
        case QEvent::Enter:
        case QEvent::MouseMove:
        case QEvent::HoverEnter:
        case QEvent::HoverMove:
        case QEvent::WindowActivate:
        case QEvent::FocusIn:
            BecomeCurrent();
            break;
        default:
            break;
    }
    // The filter only observes; the event goes on to the base class and is not swallowed here.
    return QDialog::eventFilter(watched, event);
}

void Download::BecomeCurrent() { m_pDoc->m_pSheet = this; }

void Download::closeEvent(QCloseEvent* event) {
    m_pDoc->m_pSheet = nullptr;
    QDialog::closeEvent(event);
}

// List column n shows gauge file n − 1; column 0 holds no reading.
std::wstring Download::CellText(int row, int column) const {
    return column < 1 ? std::wstring() : m_pModel->Reading(column - 1, row);
}

// The label is not written here: the model's report of the change reaches ShowText, which does it.
// An id without a label is ignored.
void Download::SetLabelText(int controlId, const std::wstring& text) {
    if (Label(controlId) != nullptr) m_pModel->SetText(controlId, text);
}

// Reads the model and not the widget; OnEditTyped keeps the two equal as the user types.
std::wstring Download::EditText(int controlId) const {
    return Edit(controlId) != nullptr ? m_pModel->Text(controlId) : std::wstring();
}

// The model reports a change even when the text stays the same, as typing would.
void Download::SetEditText(int controlId, const std::wstring& text) {
    if (Edit(controlId) != nullptr) m_pModel->SetText(controlId, text);
}

// An edit's own change that the model does not hold yet was typed (or set on the widget).
void Download::OnEditTyped(int controlId) {
    const std::wstring typed = Edit(controlId)->text().toStdWString();
    // This ends the round trip. When ShowText writes an edit, textChanged arrives with text the
    // model already holds and stops here. A typed text differs, goes to the model, and comes back
    // to ShowText, which finds the edit up to date.
    if (typed == m_pModel->Text(controlId)) return;
    m_pModel->SetText(controlId, typed);
    // Only typing gets this far. A limit set through SetEditText does not run OnLimitChange, so
    // code that sets limits must call it afterwards.
    if (SharedHeaderText(m_session, controlId) == nullptr) m_colours->OnLimitChange();
}

void Download::TextChanged(int controlId) {
    ShowText(controlId);
    if (SharedHeaderText(m_session, controlId) != nullptr) OnHeaderChanged(controlId);
}

void Download::UnitsChanged() {
    const auto& known = m_pModel->Units();
    m_unitsLabel->setText(known ? QStringLiteral("Units: ") +
                                      QString::fromStdWString(DescribeReadingUnits(*known))
                                : QString());
}

// A written edit shows the start of its text, as a freshly set edit does (Qt would scroll to
// its end); a typed one keeps its cursor.
void Download::ShowText(int controlId) {
    const QString text = QString::fromStdWString(m_pModel->Text(controlId));
    if (QLabel* label = Label(controlId)) label->setText(text);
    QLineEdit* edit = Edit(controlId);
    // Setting an equal text again would move the cursor of the edit being typed in.
    if (edit == nullptr || edit->text() == text) return;
    edit->setText(text);
    edit->setCursorPosition(0);
}

QLineEdit* Download::Edit(int controlId) const {
    const auto found = m_edits.find(controlId);
    return found == m_edits.end() ? nullptr : found->second;
}

QLabel* Download::Label(int controlId) const {
    const auto found = m_labels.find(controlId);
    return found == m_labels.end() ? nullptr : found->second;
}

// The id must be one that SharedHeaderText knows. TextChanged tests for this first, and
// OnInitDialog passes only ids from kHeaderEdits.
void Download::OnHeaderChanged(int controlId) {
    *SharedHeaderText(m_session, controlId) = m_pModel->Text(controlId);
}

// Takes the same steps as ShowOpenedFileStatistics in another order. In both, OnLimitChange
// follows the setting of the default limits and comes before the bands are counted.
void Download::ShowDownloadStatistics() {
    ReadingStatistics& statistics = m_colours->Statistics();
    statistics.SetDefaultLimitsAll();
    m_colours->OnLimitChange();
    statistics.ShowMeanCountAll();
    statistics.ShowMaxAll();
    statistics.ShowMinAll();
    statistics.CountBandsAll();
    InvalidateSheet();
}

void Download::ShowOpenedFileStatistics() {
    ReadingStatistics& statistics = m_colours->Statistics();
    statistics.ShowMaxAll();
    statistics.ShowMinAll();
    statistics.ShowMeanCountAll();
    statistics.SetDefaultLimitsAll();
    m_colours->OnLimitChange();
    statistics.CountBandsAll();
    InvalidateSheet();
}

bool Download::WriteDataFile(const QString& path) {
    // The leading :: picks the free function; without it the name would resolve to this method,
    // which takes a single path.
    const SaveResult result = ::WriteDataFile(path.toStdWString(), m_pModel->Contents());
    if (!result.Saved()) {
        MessageBoxService::Show({QString::fromStdWString(result.message), AppTitle(),
                                 MessageIcon::Stop, MessageButtons::Ok},
                                this);
        return false;
    }
    // A notice comes with a save that succeeded, so the sheet is still marked as being in the file
    // and the result is true.
    if (!result.notice.empty()) {
        MessageBoxService::Show({QString::fromStdWString(result.notice), AppTitle(),
                                 MessageIcon::Warning, MessageButtons::Ok},
                                this);
    }
    // Reached only after a successful save, so a failed one leaves the origin and the model's mark
    // as they were.
    MarkInFile(path);
    return true;
}

void Download::MarkDownloaded(const QTime& time) {
    m_strOrigin = QStringLiteral("downloaded at ") + time.toString(QStringLiteral("HH:mm:ss"));
    m_pModel->MarkDownloaded();
}

void Download::MarkInFile(const QString& path) {
    m_strOrigin = QStringLiteral("of ") + QFileInfo(path).fileName();
    m_pModel->MarkInFile();
}

QString Download::Description() const {
    // The origin is set by MarkDownloaded or MarkInFile, whichever ran last. A download at
    // 14:05:09 with the job name Test reads "Sheet downloaded at 14:05:09 (Job Name: Test)"; a job
    // name of blanks alone is left out.
    QString text = m_strOrigin.isEmpty() ? QStringLiteral("Sheet without readings")
                                         : QStringLiteral("Sheet ") + m_strOrigin;
    const QString jobName = QString::fromStdWString(m_pModel->Text(IDC_JOB_NAME)).trimmed();
    if (!jobName.isEmpty()) text += QStringLiteral(" (Job Name: %1)").arg(jobName);
    return text;
}

void Download::PlaceBelowMainWindow(int width, int height) {
    move(m_session.g_rcMainWindow.left, m_session.g_rcMainWindow.top + 70);
    // The given size holds for the reference font: a width of 600 becomes 700 at a base width of
    // 7.
    const QSize size = DialogUnits(font()).ScaleFromReference({width, height});
    // With a small font the scaled height could cut off the fixed-height chart, so the sheet
    // reaches at least to the chart's lower edge.
    resize(size.width(), std::max(size.height(), m_chart->y() + CDraw::kHeight));
}

void Download::SetCellColour(int row, int column, COLORREF colour) {
    m_list->SetCellColour(row, column, colour);
}

// Holds back the list's updates until EndPaint, so the two calls belong in pairs.
void Download::BeginPaint() { m_list->LockWindowUpdate(); }

void Download::EndPaint() { m_list->UnlockWindowUpdate(); }

// The list brings every changed row up to date when it repaints.
void Download::UpdateRow(int) {}

int Download::ShowSelection() const { return m_cbShow->currentIndex(); }

std::wstring Download::ShowText() const { return m_cbShow->currentText().toStdWString(); }

void Download::SetSwatchColour(int band, COLORREF colour) {
    // Swatch indexes an array, so a band outside the range is ignored here.
    if (band >= 0 && band < kBandCount) Swatch(band)->SetFaceColour(colour);
}

void Download::InvalidateSheet() {
    update();
    m_chart->update();
    // A scroll area paints its contents on its viewport, so updating the list widget itself would
    // not redraw the cells.
    m_list->viewport()->update();
}

QList<Download*> SheetsOf(const QWidget& owner) {
    QList<Download*> sheets;
    for (QDialog* dialog : owner.findChildren<QDialog*>()) {
        // The search returns other dialogs too, such as the band colour dialogs that the main
        // window owns, and the cast keeps only the sheets.
        if (auto* sheet = dynamic_cast<Download*>(dialog)) sheets.append(sheet);
    }
    return sheets;
}

std::optional<COLORREF> Download::ChooseBandColour(int band, COLORREF current) {
    return ColourDialogService::Choose(band, current, this);
}
