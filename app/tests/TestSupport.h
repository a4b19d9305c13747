// What every window test needs: a private settings folder and message boxes and file dialogs
// answered by the test instead of a person (each started program has a fresh session).
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <memory>
#include <optional>

#include "acquisition/SharedState.h"
#include "app/FileDialogService.h"
#include "app/MessageBoxService.h"
#include "app/PrintDialogService.h"

class CVeltaApp;

class TestEnvironment {
  public:
    TestEnvironment();
    ~TestEnvironment();

    // Messages shown since the last call, oldest first.
    QList<MessageRequest> TakeMessages();
    // Answers for the next Save / Discard / Cancel questions, in order; with none left, Cancel.
    void QueueQuestionAnswer(MessageResult answer) { m_questionAnswers.push_back(answer); }
    // Answers for the next file dialogs, in order; a dialog with no answer left is cancelled.
    void QueueFileAnswer(std::optional<QString> path) { m_fileAnswers.push_back(std::move(path)); }
    const QList<FileDialogRequest>& FileRequests() const { return m_fileRequests; }
    QString Path(const QString& name) const { return m_files.filePath(name); }
    // The private settings folder and the data folder that holds the default archive.
    QString SettingsFolder() const { return m_settings.path(); }
    QString DataFolder() const { return m_data.path(); }
    // How the next print dialogs are answered (cancelled when unset), and how many were shown.
    void SetPrintAnswer(PrintDialogService::Responder answer) { m_printAnswer = std::move(answer); }
    int PrintDialogCount() const { return m_printDialogs; }

  private:
    QTemporaryDir m_settings;
    QTemporaryDir m_files;
    QTemporaryDir m_data;
    QList<MessageRequest> m_messages;
    std::deque<MessageResult> m_questionAnswers;
    std::deque<std::optional<QString>> m_fileAnswers;
    QList<FileDialogRequest> m_fileRequests;
    PrintDialogService::Responder m_printAnswer;
    int m_printDialogs = 0;
};

// Readings that name their row and file ("r36f2" is row 36 of FILE02) and a job header
// (job name "Bridge7", operator "Mira") in the state the report prints, so each printed page can
// be told by its texts.
void FillReportData(SharedState& state);

// The text of each page of a PDF file (pdfinfo and pdftotext); empty when it cannot be read.
QStringList PdfPageTexts(const QString& path);

// Sets the printer up to write a PDF file and to print pages first … last (0: all pages).
void PrintToPdf(QPrinter& printer, const QString& path, int first = 0, int last = 0);

// A started application with its main window shown.
std::unique_ptr<CVeltaApp> StartApp();

// A pseudo-terminal standing in for the gauge's cable: the program opens SlavePath().
class FakeGauge {
  public:
    FakeGauge();
    ~FakeGauge();

    QString SlavePath() const { return m_slavePath; }
    // Bytes the program sent so far.
    QByteArray ReadRequest();
    void Send(const QByteArray& bytes);
    // Closes the gauge's end, as an unplugged cable does.
    void HangUp();

  private:
    int m_master = -1;
    QString m_slavePath;
};
