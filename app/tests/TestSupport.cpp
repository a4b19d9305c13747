#include "TestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSettings>
#include <QStandardPaths>
#include <cstdlib>

#include "acquisition/SharedState.h"
#include "app/CVeltaApp.h"
#include "sheet/BandColours.h"
#include "sheet/BandSummary.h"
#include "sheet/qt/ColourDialogService.h"

TestEnvironment::TestEnvironment() {
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settings.path());
    SetApplicationIdentity();
    ResetSharedState();
    ResetBandSummary();
    ResetColourState();
    MessageBoxService::SetResponder([this](const MessageRequest& request) {
        m_messages.append(request);
        return request.buttons == MessageButtons::YesNo ? MessageResult::Yes : MessageResult::Ok;
    });
    FileDialogService::SetResponder([this](const FileDialogRequest& request) {
        m_fileRequests.append(request);
        if (m_fileAnswers.empty()) return std::optional<QString>();
        auto answer = m_fileAnswers.front();
        m_fileAnswers.pop_front();
        return answer;
    });
}

TestEnvironment::~TestEnvironment() {
    MessageBoxService::SetResponder({});
    FileDialogService::SetResponder({});
    ColourDialogService::SetResponder({});
    for (int com = 1; com <= 4; ++com)
        qunsetenv(qPrintable(QStringLiteral("VELTA_COM%1").arg(com)));
}

QList<MessageRequest> TestEnvironment::TakeMessages() {
    QList<MessageRequest> taken;
    taken.swap(m_messages);
    return taken;
}

std::unique_ptr<CVeltaApp> StartApp() {
    auto app = std::make_unique<CVeltaApp>();
    if (!app->InitInstance()) return nullptr;
    return app;
}

FakeGauge::FakeGauge() {
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) return;
    m_slavePath = QString::fromLocal8Bit(::ptsname(m_master));
}

FakeGauge::~FakeGauge() {
    if (m_master >= 0) ::close(m_master);
}

QByteArray FakeGauge::ReadRequest() {
    QByteArray bytes;
    char buffer[256];
    for (;;) {
        const ssize_t count = ::read(m_master, buffer, sizeof buffer);
        if (count <= 0) break;
        bytes.append(buffer, static_cast<qsizetype>(count));
    }
    return bytes;
}

void FakeGauge::HangUp() {
    if (m_master >= 0) ::close(m_master);
    m_master = -1;
}

void FakeGauge::Send(const QByteArray& bytes) {
    qsizetype offset = 0;
    while (offset < bytes.size()) {
        const ssize_t written = ::write(m_master, bytes.constData() + offset,
                                        static_cast<size_t>(bytes.size() - offset));
        if (written <= 0) break;
        offset += written;
    }
}
