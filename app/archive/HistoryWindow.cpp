/*
 * Puts the survey listing in a window with a filter box, a table and a status line, and turns user
 * actions into archive work. Filter, order and refresh go to the HistoryModel, which reads pages
 * itself and reports back through its listeners; opening and deleting run on the worker directly,
 * and their answers update the model or show a message. Both sources of waiting meet in
 * SetWaiting(), which drives the busy cursor. Geometry and sort order are kept in the settings
 * between windows, and restoring the order is what starts the first read.
 */
#include "app/archive/HistoryWindow.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>

#include "app/MessageBoxService.h"
#include "app/archive/SurveyNames.h"

namespace {

// Typing settles for this long before the archive is asked again.
constexpr int kFilterDelayMs = 300;

constexpr QLatin1StringView kSettingsGroup("History");

}  // namespace

// The order of the steps matters. The layout needs the model, the connections need the widgets,
// and RestoreSettings() starts the first listing, whose busy report writes to m_status, so it has
// to follow BuildLayout().
HistoryWindow::HistoryWindow(ArchiveWorker& worker, OpenSurvey openSurvey, QWidget* parent)
    : QWidget(parent, Qt::Window), m_worker(worker), m_openSurvey(std::move(openSurvey)) {
    setWindowTitle(QStringLiteral("History"));
    m_model = new HistoryModel(worker,
                               {[this](std::int64_t count) { ShowCount(count); },
                                [this](bool busy) { SetWaiting(busy ? +1 : -1); },
                                [this](const ArchiveFailure& failure) {
                                    // Written before the message box opens; the line remains as a
                                    // hint once the box is closed.
                                    m_status->setText(QStringLiteral(
                                        "The archive could not be read; press F5 to try "
                                        "again."));
                                    ShowFailure(failure);
                                }},
                               this);
    BuildLayout();
    ConnectActions();
    RestoreSettings();
    UpdateButtons();
}

// The table and the model are child objects, deleted later by the base class, so their state can
// still be read here.
HistoryWindow::~HistoryWindow() { SaveSettings(); }

// `parent` must not be null, as its children are searched. A window found this way keeps the
// worker and the callback it was created with; the ones passed in are then unused.
HistoryWindow* HistoryWindow::ShowFor(ArchiveWorker& worker, OpenSurvey openSurvey,
                                      QWidget* parent) {
    // dynamic_cast, not findChild: the window has no meta-object of its own to be told by.
    HistoryWindow* window = nullptr;
    for (QObject* child : parent->children()) {
        if (window == nullptr) window = dynamic_cast<HistoryWindow*>(child);
    }
    if (window == nullptr) {
        window = new HistoryWindow(worker, std::move(openSurvey), parent);
        // Set here and not in the constructor, so a window created directly is not deleted by
        // closing it.
        window->setAttribute(Qt::WA_DeleteOnClose);
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void HistoryWindow::Refresh() {
    m_filterDelay.stop();
    // A filter typed but not yet settled is read with it, in one listing.
    if (m_model->Filter() != m_filter->text()) {
        // SetFilter() starts a listing because the text differs; with equal text it would do
        // nothing, hence the other branch.
        m_model->SetFilter(m_filter->text());
    } else {
        m_model->Refresh();
    }
}

// Loads the whole survey, as the table holds just summaries. The summary travels with the request,
// since the selection may be another one when the answer arrives. An empty answer means the survey
// has left the archive since it was listed.
void HistoryWindow::OpenSelected() {
    const auto survey = SelectedSurvey();
    if (!survey) return;
    SetWaiting(+1);
    m_worker.Run<std::optional<archive::Survey>>(
        this, [id = survey->id](archive::Archive& archive) { return archive.LoadSurvey(id); },
        [this, summary = *survey](std::optional<archive::Survey> loaded) {
            // The wait ends before the callback or a message box runs, so the busy cursor doesn't
            // stay on while the user reads.
            SetWaiting(-1);
            if (loaded) {
                m_openSurvey(*loaded);
            } else {
                ShowGone(summary);
            }
        },
        [this](const ArchiveFailure& failure) {
            SetWaiting(-1);
            ShowFailure(failure);
        });
}

void HistoryWindow::DeleteSelected() {
    // Taken before the question is asked, so the survey named in it is the one deleted, whatever
    // happens to the selection meanwhile.
    const auto survey = SelectedSurvey();
    if (!survey) return;
    const MessageResult answer = MessageBoxService::Show(
        {QStringLiteral("Delete %1 from the archive? Its readings go with it; this cannot be "
                        "undone.")
             .arg(SurveyName(*survey)),
         AppTitle(), MessageIcon::Question, MessageButtons::YesNo},
        this);
    if (answer != MessageResult::Yes) return;
    SetWaiting(+1);
    m_worker.Run<bool>(
        this,
        [id = survey->id](archive::Archive& archive) {
            archive::Transaction transaction(archive);
            archive.DeleteSurvey(id);
            transaction.Commit();
            // The value carries nothing: that the first callback runs at all means the survey was
            // deleted and the change committed.
            return true;
        },
        [this, id = survey->id](bool) {
            SetWaiting(-1);
            m_model->RemoveSurvey(id);
        },
        [this, summary = *survey](const ArchiveFailure& failure) {
            SetWaiting(-1);
            // Somebody else deleted it first. The user's wish is met, so the row goes and no
            // failure is shown.
            if (failure.kind == archive::ArchiveError::Kind::NotFound) {
                ShowGone(summary);
            } else {
                ShowFailure(failure);
            }
        });
}

// Creates the widgets without connecting them, apart from the refresh button, which no other
// method needs. The table gets its model here, and with it the selection model that
// ConnectActions() listens to.
void HistoryWindow::BuildLayout() {
    auto* filterLabel = new QLabel(QStringLiteral("&Filter:"), this);
    m_filter = new QLineEdit(this);
    m_filter->setPlaceholderText(QStringLiteral("job, operator or date"));
    m_filter->setClearButtonEnabled(true);
    filterLabel->setBuddy(m_filter);
    auto* refresh = new QPushButton(QStringLiteral("&Refresh"), this);
    refresh->setToolTip(QStringLiteral("Read the archive again (F5)"));
    connect(refresh, &QPushButton::clicked, this, [this] { Refresh(); });
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(filterLabel);
    filterRow->addWidget(m_filter, 1);
    filterRow->addWidget(refresh);

    m_table = new QTableView(this);
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab moves on to the buttons instead of from cell to cell.
    m_table->setTabKeyNavigation(false);
    m_table->verticalHeader()->hide();
    // One line of text per survey, so a screen shows many of them.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_table->horizontalHeader()->setSectionResizeMode(HistoryModel::kOperatorColumn,
                                                      QHeaderView::Stretch);
    m_table->horizontalHeader()->setSortIndicatorShown(true);

    m_open = new QPushButton(QStringLiteral("&Open"), this);
    m_delete = new QPushButton(QStringLiteral("&Delete"), this);
    m_status = new QLabel(this);
    auto* bottomRow = new QHBoxLayout;
    bottomRow->addWidget(m_status, 1);
    bottomRow->addWidget(m_open);
    bottomRow->addWidget(m_delete);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filterRow);
    layout->addWidget(m_table, 1);
    layout->addLayout(bottomRow);
    resize(640, 480);
}

// Typed text reaches the model in two ways: after a pause, through m_filterDelay, or at once on
// Enter, which also moves the focus to the table.
void HistoryWindow::ConnectActions() {
    m_filterDelay.setSingleShot(true);
    m_filterDelay.setInterval(kFilterDelayMs);
    connect(&m_filterDelay, &QTimer::timeout, this,
            [this] { m_model->SetFilter(m_filter->text()); });
    // start() on a running timer begins the wait again: keys pressed at 0, 200 and 400 ms lead to
    // one listing, at 700 ms.
    connect(m_filter, &QLineEdit::textEdited, this, [this] { m_filterDelay.start(); });
    connect(m_filter, &QLineEdit::returnPressed, this, [this] {
        m_filterDelay.stop();
        m_model->SetFilter(m_filter->text());
        m_table->setFocus();
    });
    // The clear button changes the text without an edit.
    connect(m_filter, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Deleting the last character by hand arrives here as well as in textEdited; the timer
        // just starts twice and fires once.
        if (text.isEmpty()) m_filterDelay.start();
    });
    connect(m_table, &QTableView::activated, this, [this] { OpenSelected(); });
    connect(m_open, &QPushButton::clicked, this, [this] { OpenSelected(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { DeleteSelected(); });
    // setModel() gives the table a new selection model, so this connection has to come after it,
    // and would have to be made again if the model were ever exchanged.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { UpdateButtons(); });
    // A reset clears the selection without a selectionChanged signal, so the buttons would stay
    // enabled with nothing selected.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { UpdateButtons(); });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] { UpdateButtons(); });

    // Delete only in the table: in the filter box it deletes text.
    auto* remove = new QAction(this);
    remove->setShortcut(QKeySequence::Delete);
    remove->setShortcutContext(Qt::WidgetShortcut);
    connect(remove, &QAction::triggered, this, [this] { DeleteSelected(); });
    m_table->addAction(remove);
    auto* refresh = new QShortcut(QKeySequence::Refresh, this);
    connect(refresh, &QShortcut::activated, this, [this] { Refresh(); });
    auto* close = new QShortcut(QKeySequence::Cancel, this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
}

void HistoryWindow::RestoreSettings() {
    QSettings settings;
    settings.beginGroup(kSettingsGroup);
    // On the first run there is nothing stored, the restore has no effect and the size set in
    // BuildLayout() stands.
    restoreGeometry(settings.value(QStringLiteral("Geometry")).toByteArray());
    // Settings can hold any number: a stored 7 becomes 4, the last column, and -1 becomes 0.
    const int column = std::clamp(settings.value(QStringLiteral("SortColumn"), 0).toInt(), 0,
                                  HistoryModel::kColumnCount - 1);
    const auto order = settings.value(QStringLiteral("SortDescending"), false).toBool()
                           ? Qt::DescendingOrder
                           : Qt::AscendingOrder;
    // Turning sorting on sorts by the indicator: the model's first listing.
    m_table->horizontalHeader()->setSortIndicator(column, order);
    // Turned on after the indicator is set, so one listing is read; the other way round, the
    // default order would be read first and then replaced.
    m_table->setSortingEnabled(true);
}

// Takes the order from the model, which is what was last listed, in the form RestoreSettings()
// reads.
void HistoryWindow::SaveSettings() const {
    QSettings settings;
    settings.beginGroup(kSettingsGroup);
    settings.setValue(QStringLiteral("Geometry"), saveGeometry());
    settings.setValue(QStringLiteral("SortColumn"), m_model->SortColumn());
    settings.setValue(QStringLiteral("SortDescending"),
                      m_model->SortOrder() == Qt::DescendingOrder);
}

// Single selection means there is one row at most. The result is a copy and stays good after the
// row is gone.
std::optional<archive::SurveySummary> HistoryWindow::SelectedSurvey() const {
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    if (rows.isEmpty()) return std::nullopt;
    return m_model->SurveyAt(rows.front().row());
}

// Runs after each first page and after a removal, so the line follows deletions without another
// read.
void HistoryWindow::ShowCount(std::int64_t count) {
    const QString surveys =
        count == 1 ? QStringLiteral("1 survey") : QStringLiteral("%1 surveys").arg(count);
    // The filter goes in last and the parts are joined afterwards, so a "%1" typed by the user is
    // shown as typed and not taken for a placeholder.
    m_status->setText(m_model->Filter().isEmpty()
                          ? surveys + QStringLiteral(" in the archive")
                          : surveys +
                                QStringLiteral(" match \u201c%1\u201d").arg(m_model->Filter()));
}

void HistoryWindow::ShowFailure(const ArchiveFailure& failure) {
    MessageBoxService::Show(
        {SentenceOf(failure), AppTitle(), MessageIcon::Stop, MessageButtons::Ok}, this);
}

// The row goes before the message appears, so the table behind it no longer shows the survey.
void HistoryWindow::ShowGone(const archive::SurveySummary& survey) {
    m_model->RemoveSurvey(survey.id);
    MessageBoxService::Show(
        {QStringLiteral("The archive no longer holds %1: it was deleted elsewhere. Press F5 "
                        "to see the archive as it is now.")
             .arg(SurveyName(survey)),
         AppTitle(), MessageIcon::Information, MessageButtons::Ok},
        this);
}

// Counts overlapping waits: a listing and an opening survey make 2, and the cursor returns to
// normal when both have ended. Each +1 needs its -1 on success and on failure alike.
void HistoryWindow::SetWaiting(int change) {
    const bool wasWaiting = m_waiting > 0;
    m_waiting += change;
    if (wasWaiting == (m_waiting > 0)) return;
    if (m_waiting > 0) {
        setCursor(Qt::BusyCursor);
        // Restart() drops the count before it reports busy, so a listing that begins the wait
        // shows this text, while opening a survey leaves a known count in place.
        if (!m_model->Count()) m_status->setText(QStringLiteral("Reading the archive\u2026"));
    } else {
        unsetCursor();
    }
}

// Asks the model as well as the selection, so a selected row that has no survey behind it enables
// nothing.
void HistoryWindow::UpdateButtons() {
    const bool selected = SelectedSurvey().has_value();
    m_open->setEnabled(selected);
    m_delete->setEnabled(selected);
}
