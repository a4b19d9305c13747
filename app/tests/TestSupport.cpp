/*
 * Gives the window tests a closed world: settings and data go to temporary folders, dialogs are
 * answered from queues, and a pseudo-terminal plays the gauge. A test creates TestEnvironment
 * first and then calls StartApp, since the application reads its settings and asks its questions
 * through what the constructor installs. The installed callbacks record into the environment
 * object, so they last only as long as it does. The PDF helpers close the loop for printing: one
 * directs a printer to a file, another reads the page texts back.
 */
#include "TestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <cstdlib>

#include "acquisition/SharedState.h"
#include "app/CVeltaApp.h"
#include "app/sheet/ColourDialogService.h"

TestEnvironment::TestEnvironment() {
    QStandardPaths::setTestModeEnabled(true);
    // Both formats are redirected, so a QSettings object lands in the private folder whichever of
    // the two it uses.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settings.path());
    // The default archive goes to a private folder, never to the user's own.
    qputenv("XDG_DATA_HOME", m_data.path().toLocal8Bit());
    qunsetenv("VELTA_ARCHIVE");
    SetApplicationIdentity();
    MessageBoxService::SetResponder([this](const MessageRequest& request) {
        m_messages.append(request);
        if (request.buttons == MessageButtons::SaveDiscardCancel) {
            if (m_questionAnswers.empty()) return MessageResult::Cancel;
            const MessageResult answer = m_questionAnswers.front();
            m_questionAnswers.pop_front();
            return answer;
        }
        // Questions that do not use the queue are always agreed to, so a test that needs a refusal
        // cannot get it through this responder.
        return request.buttons == MessageButtons::YesNo ? MessageResult::Yes : MessageResult::Ok;
    });
    FileDialogService::SetResponder([this](const FileDialogRequest& request) {
        m_fileRequests.append(request);
        if (m_fileAnswers.empty()) return std::optional<QString>();
        auto answer = m_fileAnswers.front();
        m_fileAnswers.pop_front();
        return answer;
    });
    // Tests never reach the machine's printers: the default printer writes a PDF file.
    PrintDialogService::SetPrinterSource([this] {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        PrintToPdf(*printer, Path(QStringLiteral("default-printer.pdf")));
        return printer;
    });
    PrintDialogService::SetResponder([this](QPrinter& printer, int minPage, int maxPage) {
        ++m_printDialogs;
        // Calling an empty std::function throws, so the answer is tested first; unset means
        // cancelled.
        return m_printAnswer && m_printAnswer(printer, minPage, maxPage);
    });
}

TestEnvironment::~TestEnvironment() {
    // The callbacks capture this object and must be gone before its members are destroyed. The
    // colour responder and the port variables are not set by the constructor, but a test may have
    // set them, and they would carry over into the next one.
    MessageBoxService::SetResponder({});
    FileDialogService::SetResponder({});
    ColourDialogService::SetResponder({});
    PrintDialogService::SetResponder({});
    PrintDialogService::SetPrinterSource({});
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
    // O_NONBLOCK lets ReadRequest return when nothing is waiting. If any step fails, the slave
    // path stays empty.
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
    // The -1 keeps the destructor from closing the descriptor a second time, when its number may
    // already belong to another file.
    m_master = -1;
}

void FakeGauge::Send(const QByteArray& bytes) {
    qsizetype offset = 0;
    while (offset < bytes.size()) {
        const ssize_t written = ::write(m_master, bytes.constData() + offset,
                                        static_cast<size_t>(bytes.size() - offset));
        if (written <= 0) break;
        // A write may take only part of the data: if 6 of 10 bytes go out, the next round sends
        // the remaining 4.
        offset += written;
    }
}

void PrintToPdf(QPrinter& printer, const QString& path, int first, int last) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    if (first == 0) {
        printer.setPrintRange(QPrinter::AllPages);
        return;
    }
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(first, last);
}

namespace {

QString RunTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // A tool that cannot start, takes over 30 seconds or reports an error gives an empty text.
    if (!process.waitForFinished(30000) || process.exitCode() != 0) return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace

QStringList PdfPageTexts(const QString& path) {
    const QString info = RunTool(QStringLiteral("/usr/bin/pdfinfo"), {path});
    const QRegularExpressionMatch pages =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
            .match(info);
    QStringList texts;
    if (!pages.hasMatch()) return texts;
    for (int page = 1; page <= pages.captured(1).toInt(); ++page) {
        const QString number = QString::number(page);
        // The same number as first and last page limits the output to that page, and "-" sends it
        // to standard output. A page that fails still adds an empty entry, so the indexes stay in
        // step with the pages.
        texts << RunTool(QStringLiteral("/usr/bin/pdftotext"),
                         {QStringLiteral("-f"), number, QStringLiteral("-l"), number, path,
                          QStringLiteral("-")});
    }
    return texts;
}

void FillReportData(SharedState& state) {
    for (int f = 0; f < kGaugeFileCount; ++f) {
        for (int r = 0; r < kRowsPerFile; ++r) {
            // Indexes count from 0 and names from 1, so ReadingGrid[1][35] holds "r36f2".
            state.ReadingGrid[f][r] = L"r" + std::to_wstring(r + 1) + L"f" + std::to_wstring(f + 1);
        }
    }
    state.g_strJobName = L"Bridge7";
    state.g_strOperator = L"Mira";
}
