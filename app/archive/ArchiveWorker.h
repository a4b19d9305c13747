// The archive the desktop program works on, opened and used on a thread of its own, so a slow
// query or a far server never freezes a window. Work runs one piece at a time, in the order it
// was posted; its result comes back on the thread of the object that asked for it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "archive/Archive.h"

// Why a piece of archive work failed, in a sentence a user can act on.
struct ArchiveFailure {
    archive::ArchiveError::Kind kind = archive::ArchiveError::Kind::Storage;
    QString message;
};

class ArchiveWorker {
  public:
    // `url` as ChooseArchiveUrl gives it. Nothing is opened before the first work; a missing
    // SQLite file is then created, as adding to a new archive does.
    explicit ArchiveWorker(std::string url);
    // Waits for the work under way; work not yet started is dropped.
    ~ArchiveWorker();
    ArchiveWorker(const ArchiveWorker&) = delete;
    ArchiveWorker& operator=(const ArchiveWorker&) = delete;

    // The archive the next work uses. The archive open now is closed once the work posted
    // before is done.
    void SetUrl(std::string url);
    const std::string& Url() const { return m_url; }

    // Runs `work` on the archive's thread, then `done` with its result, or `failed`, on the
    // thread of `receiver`; neither runs when `receiver` was destroyed meanwhile. A lost
    // connection closes the archive, so the next work connects again.
    template <typename Result>
    void Run(QObject* receiver, std::function<Result(archive::Archive&)> work,
             std::function<void(Result)> done, std::function<void(const ArchiveFailure&)> failed) {
        Post([receiver = QPointer<QObject>(receiver), work = std::move(work),
              done = std::move(done), failed = std::move(failed), this]() mutable {
            std::optional<Result> result;
            ArchiveFailure failure;
            try {
                result.emplace(work(OpenArchive()));
            } catch (const archive::ArchiveError& error) {
                failure = FailureOf(error);
            } catch (const std::exception& error) {
                failure.message = QString::fromUtf8(error.what());
            }
            if (!receiver) return;
            QMetaObject::invokeMethod(
                receiver.data(),
                [result = std::move(result), failure, done = std::move(done),
                 failed = std::move(failed)]() mutable {
                    if (result) {
                        done(std::move(*result));
                    } else {
                        failed(failure);
                    }
                },
                Qt::QueuedConnection);
        });
    }

    // Waits until every piece of work posted so far has run and its answer has been posted
    // (tests, and the end of the program).
    void WaitForIdle();

  private:
    void Post(std::function<void()> task);
    archive::Archive& OpenArchive();
    ArchiveFailure FailureOf(const archive::ArchiveError& error);

    std::string m_url;
    std::string m_openUrl;                        // archive thread only
    std::unique_ptr<archive::Archive> m_archive;  // archive thread only
    QThread m_thread;
    std::unique_ptr<QObject> m_threadContext;  // lives on m_thread; posted work runs through it
};

// The failure as a message box shows it: a sentence that starts with a capital.
QString SentenceOf(const ArchiveFailure& failure);
