// Archive Settings on this computer: the choices saved and loaded, the file chooser, the note
// about VELTA_ARCHIVE, and Test Connection on SQLite files.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "app/archive/ArchiveSettingsDialog.h"
#include "app/archive/ArchiveSettingsStore.h"
#include "app/archive/ArchiveWorker.h"
#include "app/tests/TestSupport.h"
#include "archive/OpenArchive.h"

namespace {

// Milliseconds. This is a ceiling and not a delay: the waiting macros return as soon as their
// condition holds, so only a failing check takes this long.
constexpr int kWait = 60000;

// Finds a descendant by its Qt object name. A wrong name or a different widget type gives null,
// and the tests use the result unchecked, so the object names set in the dialog must stay in step
// with the strings here.
template <typename Widget>
Widget* Child(QWidget* parent, const char* name) {
    return parent->findChild<Widget*>(QString::fromLatin1(name));
}

// Reads the label afresh at each call. The waiting macros evaluate their expression again on every
// round, so they see the text change.
QString ResultOf(ArchiveSettingsDialog& dialog) {
    return Child<QLabel>(&dialog, "testResult")->text();
}

// Answers the next modal dialog by `answer` once it shows.
void WhenModalShows(std::function<void(QDialog&)> answer) {
    // Must be called before the dialog is opened, because the opening call does not return until
    // the dialog closes. The zero timer only queues the work, which then runs in the dialog's own
    // event loop; `answer` is moved into the lambda as this function has returned by then.
    QTimer::singleShot(0, [answer = std::move(answer)] {
        // The cast gives null both when no modal widget is up and when it is not a QDialog, so
        // events are processed until a real dialog is there.
        QTRY_VERIFY(qobject_cast<QDialog*>(QApplication::activeModalWidget()));
        answer(*qobject_cast<QDialog*>(QApplication::activeModalWidget()));
    });
}

}  // namespace

// Tests that need only the widgets build ArchiveSettingsDialog themselves and never show it
// modally. Tests of saving go through EditArchiveSettings, which runs the dialog modally, so their
// clicks are queued beforehand with WhenModalShows. Each test makes its own TestEnvironment first,
// so that it outlives the workers and dialogs made after it.
class ArchiveSettingsDialogTest : public QObject {
    Q_OBJECT

  private slots:
    void ShowsTheSettingItIsGiven();
    void AChosenFileIsSavedAndUsed();
    void ASharedSettingIsSavedWithoutAPassword();
    void TheEnvironmentNoteSaysWhetherItIsSet();
    void TestConnectionOnThisComputer();
};

void ArchiveSettingsDialogTest::ShowsTheSettingItIsGiven() {
    TestEnvironment env;
    archive::ArchiveSetting shared;
    shared.place = archive::ArchiveSetting::Place::Shared;
    shared.host = "db";
    shared.port = "5433";
    shared.database = "plant";
    shared.user = "ann";
    ArchiveSettingsDialog dialog(shared, nullptr);
    QVERIFY(Child<QRadioButton>(&dialog, "shared")->isChecked());
    QCOMPARE(Child<QLineEdit>(&dialog, "host")->text(), QStringLiteral("db"));
    QVERIFY(Child<QLineEdit>(&dialog, "host")->isEnabled());
    QVERIFY(!Child<QPushButton>(&dialog, "chooseFile")->isEnabled());
    // Compares the whole setting, so values this test never filled in must also come back as they
    // went in.
    QCOMPARE(dialog.Setting(), shared);

    // Back to this computer: the default file is shown with its path, the fields stay as typed.
    Child<QRadioButton>(&dialog, "thisComputer")->setChecked(true);
    QVERIFY(!Child<QLineEdit>(&dialog, "host")->isEnabled());
    QCOMPARE(Child<QLabel>(&dialog, "file")->text(),
             QDir::toNativeSeparators(env.DataFolder() + "/velta/archive.sqlite") +
                 " (the default file)");
    QCOMPARE(dialog.Setting().place, archive::ArchiveSetting::Place::ThisComputer);
    // A disabled field still counts in Setting(): the host is returned although the place is now
    // this computer. Code that reads a setting must look at `place` before it uses `host`.
    QCOMPARE(dialog.Setting().host, std::string("db"));
}

// Follows one choice through every place that must agree on it: the stored setting, the running
// worker, and the URL worked out afresh from the settings. Then it opens the dialog again to see
// that Cancel changes nothing.
void ArchiveSettingsDialogTest::AChosenFileIsSavedAndUsed() {
    TestEnvironment env;
    ArchiveWorker worker(DesktopArchiveUrl());
    const QString chosen = env.Path(QStringLiteral("plant/archive.sqlite"));
    // Queued before the click that uses it, since the chooser is answered while the click is being
    // handled.
    env.QueueFileAnswer(chosen);
    WhenModalShows([](QDialog& dialog) {
        QTest::mouseClick(Child<QPushButton>(&dialog, "chooseFile"), Qt::LeftButton);
        dialog.accept();
    });
    QVERIFY(EditArchiveSettings(nullptr, worker));
    // value(0) gives a default request when the list is empty, so a chooser that was never opened
    // shows up in the comparisons below instead of as a read past the end.
    const FileDialogRequest request = env.FileRequests().value(0);
    QCOMPARE(request.kind, FileDialogRequest::Kind::Save);
    QVERIFY(!request.confirmOverwrite);  // an existing archive is chosen, not overwritten
    QCOMPARE(request.patterns, QStringList{"*.sqlite"});
    // No file has been chosen yet, so the chooser starts at the default one.
    QCOMPARE(request.initialName, env.DataFolder() + "/velta/archive.sqlite");

    QCOMPARE(LoadArchiveSetting().file, chosen.toStdString());
    // For an archive on this computer the URL is the plain path, which is why one string serves
    // all three comparisons.
    QCOMPARE(worker.Url(), chosen.toStdString());
    QCOMPARE(DesktopArchiveUrl(), chosen.toStdString());

    // Shown again, the dialog offers the file chosen; Cancel keeps it.
    WhenModalShows([&](QDialog& dialog) {
        // An exact match, so it also shows that the words "(the default file)" are not added to a
        // chosen path.
        QCOMPARE(Child<QLabel>(&dialog, "file")->text(), QDir::toNativeSeparators(chosen));
        dialog.reject();
    });
    // The return value tells accept from reject: true above, false here.
    QVERIFY(!EditArchiveSettings(nullptr, worker));
    QCOMPARE(LoadArchiveSetting().file, chosen.toStdString());
}

void ArchiveSettingsDialogTest::ASharedSettingIsSavedWithoutAPassword() {
    TestEnvironment env;
    ArchiveWorker worker(DesktopArchiveUrl());
    WhenModalShows([](QDialog& dialog) {
        Child<QRadioButton>(&dialog, "shared")->setChecked(true);
        Child<QLineEdit>(&dialog, "service")->setText(QStringLiteral("plant archive"));
        dialog.accept();
    });
    QVERIFY(EditArchiveSettings(nullptr, worker));
    // Only the place and the service are filled in. Equality with the loaded setting therefore
    // also requires that fields left blank in the dialog are not stored with some other value.
    archive::ArchiveSetting expected;
    expected.place = archive::ArchiveSetting::Place::Shared;
    expected.service = "plant archive";
    QCOMPARE(LoadArchiveSetting(), expected);
    // The expected URL comes from UrlOfSetting and is not spelled out, so the test checks that the
    // worker got this setting without fixing how a URL is written. The space in the service name
    // has to survive the saving.
    QCOMPARE(worker.Url(), archive::UrlOfSetting(expected));
}

void ArchiveSettingsDialogTest::TheEnvironmentNoteSaysWhetherItIsSet() {
    TestEnvironment env;
    {
        ArchiveSettingsDialog dialog({}, nullptr);
        const QString note = Child<QLabel>(&dialog, "environmentNote")->text();
        QVERIFY(note.contains(QStringLiteral("VELTA_ARCHIVE")));
        QVERIFY(!note.contains(QStringLiteral("set now")));
    }
    // Set before the second dialog is built, since the note is checked on a fresh dialog in each
    // state.
    qputenv("VELTA_ARCHIVE", env.Path(QStringLiteral("env.sqlite")).toLocal8Bit());
    ArchiveSettingsDialog dialog({}, nullptr);
    QVERIFY(Child<QLabel>(&dialog, "environmentNote")->text().contains(QStringLiteral("set now")));
    // The setting is still saved, but the worker goes where the environment says.
    ArchiveWorker worker("");
    WhenModalShows([](QDialog& shown) { shown.accept(); });
    QVERIFY(EditArchiveSettings(nullptr, worker));
    QCOMPARE(worker.Url(), env.Path(QStringLiteral("env.sqlite")).toStdString());
    // The variable belongs to the whole process, and the tests that follow expect the saved
    // setting to decide the URL.
    qunsetenv("VELTA_ARCHIVE");
}

// Takes the same path through three states: no file, an archive with two jobs, and a file that is
// something else.
void ArchiveSettingsDialogTest::TestConnectionOnThisComputer() {
    TestEnvironment env;
    archive::ArchiveSetting setting;
    setting.file = env.Path(QStringLiteral("a.sqlite")).toStdString();
    {
        ArchiveSettingsDialog dialog(setting, nullptr);
        // The result is read straight after the call, with no wait: a missing file must be
        // reported before TestConnection returns. The later cases wait, because their answers may
        // come afterwards.
        dialog.TestConnection();
        QVERIFY2(ResultOf(dialog).startsWith(QStringLiteral("There is no archive in ")),
                 qPrintable(ResultOf(dialog)));
        QVERIFY(!QFile::exists(env.Path(QStringLiteral("a.sqlite"))));  // testing makes nothing
    }
    {
        // The block closes the archive before the dialog connects to the same file. The
        // transaction is declared after the archive it refers to, so it is destroyed first.
        const auto archive = archive::OpenArchive(setting.file, archive::OpenMode::CreateIfMissing);
        archive::Transaction transaction(*archive);
        for (const char* name : {"V-1", "V-2"}) {
            archive->PutJob({name, archive::Units::Millimetres, {{"A", {1, 1}, 12, 9, ""}}});
        }
        transaction.Commit();
    }
    ArchiveSettingsDialog dialog(setting, nullptr);
    QTest::mouseClick(Child<QPushButton>(&dialog, "testConnection"), Qt::LeftButton);
    // The count is the two jobs, V-1 and V-2, committed above.
    QTRY_COMPARE_WITH_TIMEOUT(ResultOf(dialog),
                              QStringLiteral("Connected to SQLite archive %1; it holds 2 jobs.")
                                  .arg(QString::fromStdString(setting.file)),
                              kWait);
    // Success is told in the dialog alone. This also shows the message list is empty before the
    // failing case counts its one message.
    QVERIFY(env.TakeMessages().isEmpty());

    // A file that is no archive: the failure's sentence, in the dialog and in a message.
    QFile junk(env.Path(QStringLiteral("junk.sqlite")));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    // A SQLite file starts with a fixed header text, so a run of x cannot be taken for one. The
    // file is closed before the test so that its bytes are on disk.
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    env.QueueFileAnswer(junk.fileName());
    QTest::mouseClick(Child<QPushButton>(&dialog, "chooseFile"), Qt::LeftButton);
    dialog.TestConnection();
    // The same dialog still shows "Connected to..." from before. Waiting for words found only in
    // the failure keeps that old text from ending the wait.
    QTRY_VERIFY_WITH_TIMEOUT(ResultOf(dialog).contains(QStringLiteral("not an archive")), kWait);
    const QList<MessageRequest> messages = env.TakeMessages();
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0].text, ResultOf(dialog));
}

// Makes a main() with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(ArchiveSettingsDialogTest)
#include "ArchiveSettingsDialogTest.moc"
