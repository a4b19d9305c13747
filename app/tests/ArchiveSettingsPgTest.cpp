// Archive Settings against the private PostgreSQL server: Test Connection names the archive and
// its jobs, a closed port is told plainly, and a password the server wants is asked for, used
// and never written to the settings file.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <fstream>

#include "app/archive/ArchivePassword.h"
#include "app/archive/ArchiveSettingsDialog.h"
#include "app/archive/ArchiveSettingsStore.h"
#include "app/archive/ArchiveWorker.h"
#include "app/tests/TestSupport.h"
#include "archive/OpenArchive.h"
#include "archive/postgres/tests/PgTestServer.h"

namespace {

constexpr int kWait = 120000;

template <typename Widget>
Widget* Child(QWidget* parent, const char* name) {
    return parent->findChild<Widget*>(QString::fromLatin1(name));
}

QString ResultOf(ArchiveSettingsDialog& dialog) {
    return Child<QLabel>(&dialog, "testResult")->text();
}

// The server's password, as its pgpass file ("*:*:*:velta:PASSWORD") holds it.
std::string ServerPassword(const std::string& serverDir) {
    // Takes what follows the last colon, so "*:*:*:velta:abc" gives "abc"; this holds for a
    // password without a colon. If the file cannot be read the line is empty, rfind gives npos,
    // npos + 1 wraps to 0, and the result is an empty string.
    std::ifstream file(serverDir + "/pgpass");
    std::string line;
    std::getline(file, line);
    return line.substr(line.rfind(':') + 1);
}

// A TCP port on this machine that nothing listens on.
QString ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0, which asks the system to pick a free one. getsockname then reads
    // back the port it picked, and the socket is closed without ever listening.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // The port is stored in network byte order and must be turned round before it is printed.
    return QString::number(ntohs(address.sin_port));
}

// Every byte of every file in the settings folder.
QByteArray SettingsBytes(const QString& folder) {
    // Reads raw files instead of asking QSettings for keys, so a password would be found under any
    // key and in any file of the folder.
    QByteArray bytes;
    QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly)) bytes += file.readAll();
    }
    return bytes;
}

}  // namespace

// QTest runs init before and cleanup after each test, so each one gets a new environment and a new
// database holding three jobs. Password prompts go to a responder that notes the request in
// m_asked and replies with m_answer. PGPASSFILE decides whether a prompt is needed: init points it
// at the server's file, and the password tests point it elsewhere.
class ArchiveSettingsPgTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void TestConnectionNamesTheArchiveAndItsJobs();
    void AClosedPortIsToldPlainly();
    void APasswordIsAskedUsedAndNeverStored();
    void ARefusedPasswordIsAskedForAgain();

  private:
    // The setting of the scratch database, through the server's socket folder.
    archive::ArchiveSetting SharedSetting() const;

    // Found once for the whole run, whereas the environment and the database below are replaced
    // for each test.
    std::string m_serverDir = archive::testing::FixtureServerDir();
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<archive::testing::ScratchDatabase> m_database;
    QStringList m_asked;  // the archives a password was asked for
    // No value stands for a cancelled prompt. init does not clear it, so a test that expects a
    // prompt sets it first.
    std::optional<std::string> m_answer;
};

void ArchiveSettingsPgTest::init() {
    m_env = std::make_unique<TestEnvironment>();
    m_database = std::make_unique<archive::testing::ScratchDatabase>(m_serverDir);
    // Opened as Existing, so the scratch database must already hold an archive; nothing is created
    // here.
    const auto archive = archive::OpenArchive(m_database->url(), archive::OpenMode::Existing);
    archive::Transaction transaction(*archive);
    for (const char* name : {"V-1", "V-2", "V-3"}) {
        archive->PutJob({name, archive::Units::Millimetres, {{"A", {1, 1}, 12, 9, ""}}});
    }
    transaction.Commit();
    m_asked.clear();
    // The responder reads m_answer when it is called, not when it is installed, so a test can
    // change the answer between two attempts.
    SetArchivePasswordResponder([this](const QString& archive) {
        m_asked << archive;
        return m_answer;
    });
    // libpq reads the password from the file named here when a connection gives none.
    qputenv("PGPASSFILE", QByteArray::fromStdString(m_serverDir + "/pgpass"));
}

// Undoes init: the responder, which holds `this`, and the variable are both process-wide, so they
// go first. The database is then dropped before the environment that was made ahead of it.
void ArchiveSettingsPgTest::cleanup() {
    SetArchivePasswordResponder({});
    qunsetenv("PGPASSFILE");
    m_database.reset();
    m_env.reset();
}

archive::ArchiveSetting ArchiveSettingsPgTest::SharedSetting() const {
    archive::ArchiveSetting setting;
    setting.place = archive::ArchiveSetting::Place::Shared;
    // libpq takes a host that starts with a slash as the folder of a Unix socket, so no port is
    // needed.
    setting.host = m_serverDir;
    setting.database = m_database->name();
    setting.user = "velta";
    return setting;
}

void ArchiveSettingsPgTest::TestConnectionNamesTheArchiveAndItsJobs() {
    ArchiveSettingsDialog dialog(SharedSetting(), nullptr);
    QTest::mouseClick(Child<QPushButton>(&dialog, "testConnection"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(
        ResultOf(dialog),
        QStringLiteral("Connected to PostgreSQL archive \"%1\" on the local socket in %2; it "
                       "holds 3 jobs.")
            .arg(QString::fromStdString(m_database->name()), QString::fromStdString(m_serverDir)),
        kWait);
    QVERIFY(m_asked.isEmpty());  // ~/.pgpass gave the password
    // Password() holds what was typed at a prompt. libpq found the password by itself, so there is
    // nothing to hold.
    QVERIFY(dialog.Password().empty());
}

void ArchiveSettingsPgTest::AClosedPortIsToldPlainly() {
    archive::ArchiveSetting setting = SharedSetting();
    // The port was picked on the loopback address, so the host must be that address and not the
    // socket folder.
    setting.host = "127.0.0.1";
    setting.port = ClosedPort().toStdString();
    ArchiveSettingsDialog dialog(setting, nullptr);
    dialog.TestConnection();
    // Waits only for the progress text to go. The wording is checked separately, so a wrong
    // message is printed at once instead of ending in a timeout.
    QTRY_VERIFY_WITH_TIMEOUT(ResultOf(dialog) != QStringLiteral("Connecting..."), kWait);
    QVERIFY2(
        ResultOf(dialog).startsWith(QStringLiteral("Cannot connect to the PostgreSQL archive")),
        qPrintable(ResultOf(dialog)));
    QVERIFY(ResultOf(dialog).contains(QStringLiteral("check that the server is running")));
    QCOMPARE(m_env->TakeMessages().size(), 1);
    // A refused connection must not be mistaken for a missing password.
    QVERIFY(m_asked.isEmpty());
}

void ArchiveSettingsPgTest::APasswordIsAskedUsedAndNeverStored() {
    // Replaces the file init named, so libpq finds no password and the dialog has to ask. cleanup
    // removes the variable.
    qputenv("PGPASSFILE", "/nonexistent");
    const std::string password = ServerPassword(m_serverDir);
    // An empty string is found in any byte array, so with an empty password the last check of this
    // test would say nothing about what was stored.
    QVERIFY(!password.empty());
    m_answer = password;
    ArchiveWorker worker(DesktopArchiveUrl());
    QTimer::singleShot(0, [this] {
        QTRY_VERIFY(qobject_cast<QDialog*>(QApplication::activeModalWidget()));
        // The real class is needed here, as QDialog has no TestConnection.
        auto* dialog = dynamic_cast<ArchiveSettingsDialog*>(QApplication::activeModalWidget());
        Child<QRadioButton>(dialog, "shared")->setChecked(true);
        Child<QLineEdit>(dialog, "host")->setText(QString::fromStdString(m_serverDir));
        Child<QLineEdit>(dialog, "database")->setText(QString::fromStdString(m_database->name()));
        Child<QLineEdit>(dialog, "user")->setText(QStringLiteral("velta"));
        dialog->TestConnection();
        // Accepts only after the server has taken the password, so what is handed on is known to
        // work.
        QTRY_VERIFY_WITH_TIMEOUT(ResultOf(*dialog).startsWith(QStringLiteral("Connected to")),
                                 kWait);
        dialog->accept();
    });
    QVERIFY(EditArchiveSettings(nullptr, worker));
    // Compares the whole list, so it shows that there was exactly one prompt and that it named the
    // right database and server.
    QCOMPARE(m_asked, QStringList{QStringLiteral("\"%1\" on %2")
                                      .arg(QString::fromStdString(m_database->name()),
                                           QString::fromStdString(m_serverDir))});

    // The window's archive now opens with the password typed, which only memory holds.
    std::optional<std::size_t> jobs;
    QObject window;
    worker.Run<std::size_t>(
        &window, [](archive::Archive& archive) { return archive.JobNames().size(); },
        [&](std::size_t count) { jobs = count; },
        [](const ArchiveFailure& failure) { QFAIL(qPrintable(failure.message)); });
    QTRY_COMPARE_WITH_TIMEOUT(jobs, std::optional<std::size_t>(3), kWait);
    // QSettings may hold changes in memory; they must be on disk before the raw files are read.
    QSettings().sync();
    const QByteArray settings = SettingsBytes(m_env->SettingsFolder());
    // Shows that the bytes read really are the saved setting. Without it, looking in the wrong
    // folder would let the password check below pass.
    QVERIFY(settings.contains(QByteArray::fromStdString(m_database->name())));
    QVERIFY(!settings.contains(QByteArray::fromStdString(password)));
}

void ArchiveSettingsPgTest::ARefusedPasswordIsAskedForAgain() {
    qputenv("PGPASSFILE", "/nonexistent");
    m_answer = "not-the-password";
    ArchiveSettingsDialog dialog(SharedSetting(), nullptr);
    dialog.TestConnection();
    // Both halves are needed: the text must speak of a password and must no longer be the progress
    // text.
    QTRY_VERIFY_WITH_TIMEOUT(ResultOf(dialog).contains(QStringLiteral("password")) &&
                                 !ResultOf(dialog).startsWith(QStringLiteral("Connecting")),
                             kWait);
    // The failure must not repeat what was typed.
    QVERIFY(!ResultOf(dialog).contains(QStringLiteral("not-the-password")));
    QCOMPARE(m_asked.size(), 1);
    m_env->TakeMessages();

    m_answer = ServerPassword(m_serverDir);
    dialog.TestConnection();
    QTRY_VERIFY_WITH_TIMEOUT(ResultOf(dialog).startsWith(QStringLiteral("Connected to")), kWait);
    // The second prompt shows that the refused password was not quietly tried again.
    QCOMPARE(m_asked.size(), 2);

    // Cancelled, the test says so instead of failing obscurely.
    ArchiveSettingsDialog other(SharedSetting(), nullptr);
    m_answer.reset();
    other.TestConnection();
    QTRY_VERIFY_WITH_TIMEOUT(
        ResultOf(other).startsWith(QStringLiteral("The server wants a password")), kWait);
}

QTEST_MAIN(ArchiveSettingsPgTest)
#include "ArchiveSettingsPgTest.moc"
