// The archive worker and Archive Settings' store: work runs off the window's thread and its
// answer comes back to the window; the setting reaches velta-cli through the settings file.
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <filesystem>

#include "app/archive/ArchiveSettingsStore.h"
#include "app/archive/ArchiveWorker.h"
#include "app/tests/TestSupport.h"
#include "archive/DesktopSettingsFile.h"

namespace {

// Ends each name with a semicolon, so "first;second;" and "second;" cannot be confused, and an
// empty archive gives an empty string.
std::string JobsOf(archive::Archive& archive) {
    std::string names;
    for (const std::string& name : archive.JobNames()) names += name + ";";
    return names;
}

archive::Job JobNamed(const std::string& name) {
    archive::Job job;
    job.name = name;
    job.locations.push_back({"TML-1", {1, 1}, 12.0, 9.0, ""});
    return job;
}

}  // namespace

// Work is posted with Run, which takes a window object, the work, and one callback each for
// success and failure. The callbacks arrive through the window thread's event loop, so a test has
// to process events, usually with a QTRY macro, before it can look at a result.
class ArchiveWorkerTest : public QObject {
    Q_OBJECT

  private slots:
    void WorkRunsOffTheWindowThreadAndAnswersOnIt();
    void AFailureComesBackAsItsMessage();
    void NoAnswerReachesAWindowThatIsGone();
    void ANewUrlIsUsedByTheWorkPostedAfterIt();
    void TheSettingIsFoundByVeltaCliAndTheEnvironmentComesFirst();

  private:
    // One environment for the whole run, not one per test. That is why each test uses a file name
    // of its own.
    TestEnvironment m_env;
};

void ArchiveWorkerTest::WorkRunsOffTheWindowThreadAndAnswersOnIt() {
    ArchiveWorker worker(m_env.Path("a.sqlite").toStdString());
    QObject window;
    QThread* workThread = nullptr;
    QThread* answerThread = nullptr;
    std::string jobs;
    // The lambdas hold references to locals, which works because the test stays in this function
    // until the answer has come.
    worker.Run<std::string>(
        &window,
        [&](archive::Archive& archive) {
            workThread = QThread::currentThread();
            archive::Transaction transaction(archive);
            archive.PutJob(JobNamed("V-1"));
            transaction.Commit();
            return JobsOf(archive);
        },
        [&](std::string result) {
            answerThread = QThread::currentThread();
            // Set last, since the wait below ends on it; both thread pointers are filled in by
            // then.
            jobs = std::move(result);
        },
        [](const ArchiveFailure& failure) { QFAIL(qPrintable(failure.message)); });
    QTRY_COMPARE_WITH_TIMEOUT(jobs, std::string("V-1;"), 60000);
    QVERIFY(workThread != QThread::currentThread());
    QCOMPARE(answerThread, QThread::currentThread());
    // The file did not exist before, so the worker creates an archive that is missing.
    QVERIFY(std::filesystem::exists(m_env.Path("a.sqlite").toStdString()));
}

void ArchiveWorkerTest::AFailureComesBackAsItsMessage() {
    ArchiveWorker worker(m_env.Path("b.sqlite").toStdString());
    QObject window;
    std::optional<ArchiveFailure> failure;
    worker.Run<int>(
        &window,
        [](archive::Archive& archive) -> int {
            archive::Transaction transaction(archive);
            // Throws, so `return 0` is not reached and the transaction ends without a commit. The
            // worker must catch the error on its own thread and hand it to the failure callback.
            archive.DeleteJob("no such job");
            return 0;
        },
        [](int) { QFAIL("deleting a job that is not there succeeded"); },
        [&](const ArchiveFailure& f) { failure = f; });
    QTRY_VERIFY_WITH_TIMEOUT(failure.has_value(), 60000);
    // The kind crosses the threads along with the text, so a window can tell a missing job from
    // other failures.
    QCOMPARE(failure->kind, archive::ArchiveError::Kind::NotFound);
    QVERIFY2(failure->message.contains(QStringLiteral("no such job")),
             qPrintable(failure->message));
}

void ArchiveWorkerTest::NoAnswerReachesAWindowThatIsGone() {
    ArchiveWorker worker(m_env.Path("c.sqlite").toStdString());
    // Declared outside the block, so a callback that did run after the window's end would still
    // have a live variable to set.
    bool answered = false;
    {
        QObject window;
        worker.Run<int>(
            &window, [](archive::Archive& archive) { return int(archive.JobNames().size()); },
            [&](int) { answered = true; }, [&](const ArchiveFailure&) { answered = true; });
    }
    // The work has to be finished before the check, and processEvents then delivers any answer
    // still queued. Without these two steps the test could pass merely because the answer had not
    // arrived yet.
    worker.WaitForIdle();
    QCoreApplication::processEvents();
    QVERIFY(!answered);
}

void ArchiveWorkerTest::ANewUrlIsUsedByTheWorkPostedAfterIt() {
    ArchiveWorker worker(m_env.Path("d1.sqlite").toStdString());
    QObject window;
    const auto add = [&](const std::string& job) {
        worker.Run<int>(
            &window,
            [job](archive::Archive& archive) {
                archive::Transaction transaction(archive);
                archive.PutJob(JobNamed(job));
                transaction.Commit();
                return 0;
            },
            [](int) {}, [](const ArchiveFailure& failure) { QFAIL(qPrintable(failure.message)); });
    };
    add("first");
    // Posted between two jobs without waiting. "first" belongs to d1.sqlite, and only the work
    // posted after this line goes to d2.sqlite.
    worker.SetUrl(m_env.Path("d2.sqlite").toStdString());
    add("second");
    std::string jobs;
    worker.Run<std::string>(
        &window, JobsOf, [&](std::string result) { jobs = std::move(result); },
        [](const ArchiveFailure& failure) { QFAIL(qPrintable(failure.message)); });
    // Had the change of URL been ignored, both jobs would be in one file and the answer would be
    // "first;second;".
    QTRY_COMPARE_WITH_TIMEOUT(jobs, std::string("second;"), 60000);
    QCOMPARE(worker.Url(), m_env.Path("d2.sqlite").toStdString());
}

void ArchiveWorkerTest::TheSettingIsFoundByVeltaCliAndTheEnvironmentComesFirst() {
    archive::ArchiveSetting setting;
    setting.place = archive::ArchiveSetting::Place::Shared;
    // These values hold characters that need care in an INI file: commas split lists, quotes
    // enclose strings, and a leading @ marks a typed value. The é checks the text encoding as
    // well.
    setting.host = "db, \"main\"";
    setting.database = "plant=é";
    setting.user = "@ann";
    SaveArchiveSetting(setting);
    // The reader below opens the settings file itself and not through QSettings, so the values
    // must be on disk first.
    QSettings().sync();
    QCOMPARE(LoadArchiveSetting(), setting);

    const std::string url = archive::UrlOfSetting(setting);
    // The folder's bytes are a temporary that lasts until the end of this statement, so the
    // pointer is good only during the call.
    const std::string file =
        archive::DesktopSettingsPath(m_env.SettingsFolder().toLocal8Bit().constData(), nullptr);
    QCOMPARE(archive::ArchiveUrlInSettingsFile(file), std::optional<std::string>(url));
    QCOMPARE(DesktopArchiveUrl(), url);
    qputenv("VELTA_ARCHIVE", "/from/environment.sqlite");
    QCOMPARE(DesktopArchiveUrl(), std::string("/from/environment.sqlite"));
    // Must come before the next check, or the variable would still hide the saved setting.
    qunsetenv("VELTA_ARCHIVE");

    SaveArchiveSetting(archive::ArchiveSetting{});  // this computer, the default file
    QCOMPARE(DesktopArchiveUrl(), m_env.DataFolder().toStdString() + "/velta/archive.sqlite");
}

QTEST_MAIN(ArchiveWorkerTest)
#include "ArchiveWorkerTest.moc"
