/*
 * Runs archive work one task after another on a dedicated thread, through an object that lives
 * there. The first task that needs the archive opens it, and it stays open until the URL changes,
 * the connection is lost or the worker ends.
 */
#include "app/archive/ArchiveWorker.h"

#include <QSemaphore>

#include "archive/OpenArchive.h"

ArchiveWorker::ArchiveWorker(std::string url) : m_threadContext(std::make_unique<QObject>()) {
    m_thread.setObjectName(QStringLiteral("archive"));
    m_threadContext->moveToThread(&m_thread);
    m_thread.start();
    SetUrl(std::move(url));
}

ArchiveWorker::~ArchiveWorker() {
    // The archive is closed on the thread that used it; the context goes with the thread.
    QMetaObject::invokeMethod(
        m_threadContext.get(),
        [this] {
            m_archive.reset();
            // Detached here because only an object's own thread may move it, and the context is
            // deleted later from the destructor's thread.
            m_threadContext->moveToThread(nullptr);
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

// m_url belongs to the caller's side and changes at once; m_openUrl follows on the archive thread,
// behind work already posted. Setting the same URL again keeps the open connection.
void ArchiveWorker::SetUrl(std::string url) {
    m_url = url;
    Post([this, url = std::move(url)] {
        if (url == m_openUrl) return;
        m_archive.reset();
        m_openUrl = url;
    });
}

// Called from a posted task this would never return, since its own marker could not run.
void ArchiveWorker::WaitForIdle() {
    QSemaphore done;
    Post([&done] { done.release(); });
    done.acquire();
}

void ArchiveWorker::Post(std::function<void()> task) {
    QMetaObject::invokeMethod(m_threadContext.get(), std::move(task), Qt::QueuedConnection);
}

archive::Archive& ArchiveWorker::OpenArchive() {
    if (m_archive == nullptr) {
        m_archive = archive::OpenArchive(m_openUrl, archive::OpenMode::CreateIfMissing);
    }
    return *m_archive;
}

ArchiveFailure ArchiveWorker::FailureOf(const archive::ArchiveError& error) {
    if (error.kind() == archive::ArchiveError::Kind::ConnectionLost) m_archive.reset();
    return {error.kind(), QString::fromUtf8(error.what())};
}

QString SentenceOf(const ArchiveFailure& failure) {
    QString text = failure.message;
    // The core's advice names velta-cli's option; here the archive is chosen in a dialog.
    text.replace(QStringLiteral("with --archive"), QStringLiteral("in Archive > Archive Settings"));
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
    return text;
}
