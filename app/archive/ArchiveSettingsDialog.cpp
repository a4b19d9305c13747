/*
 * Lets the user choose between an archive file and a PostgreSQL server, and try the choice before
 * accepting it. The widgets hold the place and the server fields, m_setting holds the file path,
 * and Setting() joins them into one value. A test opens the chosen archive through a private
 * ArchiveWorker, apart from the worker the program uses; the answer returns to the dialog's
 * thread, and a request for a password leads to another attempt. EditArchiveSettings wraps the
 * dialog: it saves the accepted setting, then redirects the program's worker.
 */
#include "app/archive/ArchiveSettingsDialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cstdlib>

#include "app/FileDialogService.h"
#include "app/MessageBoxService.h"
#include "app/archive/ArchivePassword.h"
#include "app/archive/ArchiveSettingsStore.h"
#include "app/archive/ArchiveWorker.h"
#include "archive/OpenArchive.h"

namespace {

using Place = archive::ArchiveSetting::Place;

QString Text(const std::string& text) { return QString::fromStdString(text); }

// Surrounding blanks are cut here, so a field holding only spaces counts as empty wherever
// Setting() is read, for example when SharedArchiveName decides whether a service name was given.
std::string Field(const QLineEdit* edit) { return edit->text().trimmed().toStdString(); }

QLineEdit* AddField(QFormLayout* form, const char* label, const char* name,
                    const std::string& value) {
    auto* edit = new QLineEdit(Text(value));
    edit->setObjectName(QString::fromLatin1(name));
    form->addRow(QString::fromLatin1(label), edit);
    return edit;
}

// The file an empty setting stands for, as velta-cli finds it too.
std::string DefaultArchiveFile() {
    // nullptr and nullopt stand where DesktopArchiveUrl passes VELTA_ARCHIVE and the saved URL, so
    // neither can change the result: the default depends on the two directories alone.
    return archive::ChooseArchiveUrl(
        {"", nullptr, std::nullopt, std::getenv("XDG_DATA_HOME"), std::getenv("HOME")});
}

// The archive file a setting's file names: itself, or the default file when it is empty.
std::string ArchiveFileOf(const std::string& file) {
    return file.empty() ? DefaultArchiveFile() : file;
}

}  // namespace

ArchiveSettingsDialog::ArchiveSettingsDialog(const archive::ArchiveSetting& current,
                                             QWidget* parent)
    : QDialog(parent), m_setting(current) {
    setWindowTitle(QStringLiteral("Archive Settings"));
    auto* layout = new QVBoxLayout(this);
    m_thisComputer = new QRadioButton(QStringLiteral("&This computer"), this);
    m_thisComputer->setObjectName(QStringLiteral("thisComputer"));
    m_shared = new QRadioButton(QStringLiteral("A &shared archive (PostgreSQL)"), this);
    m_shared->setObjectName(QStringLiteral("shared"));
    layout->addWidget(m_thisComputer);
    layout->addWidget(CreateThisComputer());
    layout->addWidget(m_shared);
    layout->addWidget(CreateShared());
    layout->addWidget(CreateEnvironmentNote());
    layout->addWidget(CreateTestRow());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    (current.place == Place::Shared ? m_shared : m_thisComputer)->setChecked(true);
    // Both radio buttons have the dialog as parent, so Qt makes them exclusive and choosing either
    // one toggles m_thisComputer; one connection covers both directions. EnableChoice needs the
    // widgets made by the Create methods, so it must come after them.
    connect(m_thisComputer, &QRadioButton::toggled, this, [this] { EnableChoice(); });
    EnableChoice();
    ShowFile();
}

// Defined here, where ArchiveWorker is a complete type, because the unique_ptr m_tester must be
// able to delete it. Closing the dialog during a test waits in the worker's destructor until that
// work ends.
ArchiveSettingsDialog::~ArchiveSettingsDialog() = default;

QWidget* ArchiveSettingsDialog::CreateThisComputer() {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(24, 0, 0, 0);
    m_file = new QLabel(row);
    m_file->setObjectName(QStringLiteral("file"));
    m_file->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_file->setWordWrap(true);
    m_chooseFile = new QPushButton(QStringLiteral("C&hoose..."), row);
    m_chooseFile->setObjectName(QStringLiteral("chooseFile"));
    m_chooseFile->setAutoDefault(false);
    connect(m_chooseFile, &QPushButton::clicked, this, [this] { ChooseFile(); });
    layout->addWidget(m_file, 1);
    layout->addWidget(m_chooseFile);
    return row;
}

QWidget* ArchiveSettingsDialog::CreateShared() {
    m_sharedFields = new QWidget(this);
    auto* form = new QFormLayout(m_sharedFields);
    form->setContentsMargins(24, 0, 0, 0);
    m_service = AddField(form, "Ser&vice name:", "service", m_setting.service);
    auto* hint =
        new QLabel(QStringLiteral("A service name (from pg_service.conf) stands for the "
                                  "fields below; leave it empty to give them."));
    hint->setWordWrap(true);
    form->addRow(hint);
    m_host = AddField(form, "H&ost:", "host", m_setting.host);
    m_port = AddField(form, "&Port:", "port", m_setting.port);
    m_port->setValidator(new QIntValidator(1, 65535, m_port));
    m_database = AddField(form, "&Database:", "database", m_setting.database);
    m_user = AddField(form, "&User:", "user", m_setting.user);
    auto* password =
        new QLabel(QStringLiteral("The password comes from ~/.pgpass, or Velta asks "
                                  "for it once per session; it is never stored."));
    password->setWordWrap(true);
    form->addRow(password);
    return m_sharedFields;
}

QLabel* ArchiveSettingsDialog::CreateEnvironmentNote() {
    QString note = QStringLiteral(
        "When the environment variable VELTA_ARCHIVE is set, it "
        "overrides this setting.");
    if (std::getenv("VELTA_ARCHIVE") != nullptr) {
        note += QStringLiteral(
            " <b>It is set now, so Velta uses the archive it names, not the "
            "one chosen here.</b>");
    }
    auto* label = new QLabel(note, this);
    label->setObjectName(QStringLiteral("environmentNote"));
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    return label;
}

QWidget* ArchiveSettingsDialog::CreateTestRow() {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    m_test = new QPushButton(QStringLiteral("Test &Connection"), row);
    m_test->setObjectName(QStringLiteral("testConnection"));
    m_test->setAutoDefault(false);
    connect(m_test, &QPushButton::clicked, this, [this] { TestConnection(); });
    m_result = new QLabel(row);
    m_result->setObjectName(QStringLiteral("testResult"));
    m_result->setWordWrap(true);
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_test);
    layout->addWidget(m_result, 1);
    return row;
}

// The path comes from m_setting because the label shows it in native form, perhaps with a remark
// added. The server fields are filled in even when "This computer" is chosen, so saving keeps them
// for a later switch back.
archive::ArchiveSetting ArchiveSettingsDialog::Setting() const {
    archive::ArchiveSetting setting;
    setting.place = m_shared->isChecked() ? Place::Shared : Place::ThisComputer;
    setting.file = m_setting.file;
    setting.service = Field(m_service);
    setting.host = Field(m_host);
    setting.port = Field(m_port);
    setting.database = Field(m_database);
    setting.user = Field(m_user);
    return setting;
}

// The last test result is cleared too, as it spoke of the other choice.
void ArchiveSettingsDialog::EnableChoice() {
    const bool shared = m_shared->isChecked();
    m_file->setEnabled(!shared);
    m_chooseFile->setEnabled(!shared);
    m_sharedFields->setEnabled(shared);
    m_result->clear();
}

void ArchiveSettingsDialog::ShowFile() {
    m_file->setText(m_setting.file.empty() ? QDir::toNativeSeparators(Text(DefaultArchiveFile())) +
                                                 QStringLiteral(" (the default file)")
                                           : QDir::toNativeSeparators(Text(m_setting.file)));
}

// Cancelling leaves the path and the last test result as they are. A chosen path is stored in
// cleaned form, so /data/old/../a.sqlite is kept as /data/a.sqlite, and from then on it is an
// explicit file even if it equals the default.
void ArchiveSettingsDialog::ChooseFile() {
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Save;  // an archive not made yet may be named too
    request.title = QStringLiteral("Choose the Archive File");
    request.filter = QStringLiteral("Archives (*.sqlite)");
    request.patterns = {QStringLiteral("*.sqlite")};
    request.initialName = Text(ArchiveFileOf(m_setting.file));
    request.defaultSuffix = QStringLiteral("sqlite");
    const std::optional<QString> path = FileDialogService::Ask(request, this);
    if (!path) return;
    m_setting.file = QDir::cleanPath(*path).toStdString();
    ShowFile();
    m_result->clear();
}

void ArchiveSettingsDialog::TestConnection() {
    const archive::ArchiveSetting setting = Setting();
    if (setting.place == Place::ThisComputer) {
        const std::string file = ArchiveFileOf(setting.file);
        // The worker opens with CreateIfMissing, so without this check a mere test would create
        // the file.
        if (!QFileInfo::exists(Text(file))) {
            m_result->setText(QStringLiteral("There is no archive in %1 yet; Velta makes it when "
                                             "the first job or survey is saved there.")
                                  .arg(QDir::toNativeSeparators(Text(file))));
            return;
        }
    }
    const std::string url = archive::UrlOfSetting(setting, m_password);
    const std::string chosen = url.empty() ? DefaultArchiveFile() : url;
    if (m_tester) {
        // The worker of an earlier test is reused; SetUrl closes its archive only when the URL
        // differs, so repeating an unchanged test can use the connection already open.
        m_tester->SetUrl(chosen);
    } else {
        m_tester = std::make_unique<ArchiveWorker>(chosen);
    }
    SetTesting(true);
    // The first function runs on the tester's thread, so it must not touch the widgets and hands
    // back plain text. The other two run on the dialog's thread, and Run drops them if the dialog
    // is gone by then.
    m_tester->Run<QString>(
        this,
        [](archive::Archive& archive) {
            const std::size_t jobs = archive.JobNames().size();
            return QStringLiteral("Connected to %1; it holds %2 %3.")
                .arg(Text(archive.Describe()))
                .arg(jobs)
                .arg(jobs == 1 ? QStringLiteral("job") : QStringLiteral("jobs"));
        },
        [this](QString connected) {
            SetTesting(false);
            m_result->setText(connected);
        },
        [this](const ArchiveFailure& failure) {
            SetTesting(false);
            ShowTestFailure(failure);
        });
}

// A missing password leads to a prompt and a fresh test, which may end up here again; the cycle
// stops when the test succeeds, the user cancels or another kind of failure comes. Other failures
// are shown both in the dialog and in a message box.
void ArchiveSettingsDialog::ShowTestFailure(const ArchiveFailure& failure) {
    if (WantsPassword(failure)) {
        if (const auto password = AskArchivePassword(this, SharedArchiveName())) {
            m_password = *password;
            TestConnection();
            return;
        }
        m_result->setText(
            QStringLiteral("The server wants a password and none was given, so "
                           "the connection was not tested."));
        return;
    }
    // A refused password is asked for again on the next test rather than sent once more.
    if (failure.kind == archive::ArchiveError::Kind::CannotOpen) m_password.clear();
    m_result->setText(SentenceOf(failure));
    MessageBoxService::Show(
        {SentenceOf(failure), AppTitle(), MessageIcon::Stop, MessageButtons::Ok}, this);
}

// Disabling the button keeps a second click from queuing another test. The end state leaves the
// text to the caller, who replaces "Connecting..." with the outcome.
void ArchiveSettingsDialog::SetTesting(bool testing) {
    m_test->setEnabled(!testing);
    if (testing) {
        m_result->setText(QStringLiteral("Connecting..."));
        setCursor(Qt::BusyCursor);
    } else {
        unsetCursor();
    }
}

// Builds the name the password prompt shows. A service name wins over the other fields; otherwise
// an empty database falls back to the user name, as PostgreSQL itself does, so user anna on host
// db with no database gives "anna" on db.
QString ArchiveSettingsDialog::SharedArchiveName() const {
    const archive::ArchiveSetting setting = Setting();
    if (!setting.service.empty())
        return QStringLiteral("service \"%1\"").arg(Text(setting.service));
    const QString database = Text(setting.database.empty() ? setting.user : setting.database);
    const QString host =
        setting.host.empty() ? QStringLiteral("this computer's server") : Text(setting.host);
    return QStringLiteral("\"%1\" on %2").arg(database, host);
}

// Cancelling changes neither the saved setting nor the worker. Saving must come before SetUrl,
// because DesktopArchiveUrl reads the stored URL back.
bool EditArchiveSettings(QWidget* parent, ArchiveWorker& worker) {
    ArchiveSettingsDialog dialog(LoadArchiveSetting(), parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    const archive::ArchiveSetting setting = dialog.Setting();
    SaveArchiveSetting(setting);
    // The saved URL carries no password, so a shared archive gets its URL built here with the
    // typed one. When VELTA_ARCHIVE is set it takes precedence, and DesktopArchiveUrl applies
    // that.
    const bool shared = setting.place == Place::Shared && std::getenv("VELTA_ARCHIVE") == nullptr;
    worker.SetUrl(shared ? archive::UrlOfSetting(setting, dialog.Password()) : DesktopArchiveUrl());
    return true;
}
