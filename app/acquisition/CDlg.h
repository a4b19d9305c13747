// The download dialog: opens the port chosen in the ComPort menu as it initialises, lets the
// user pick units and resolution, and on "Yes" sends the request and fills a new reading sheet
// as the gauge's reply arrives. "No", a finished download and every failure close the port.
#pragma once

#include <QDialog>
#include <QTimer>
#include <functional>

#include "acquisition/ReplyAssembler.h"
#include "acquisition/qt/SerialLink.h"

class CVeltaDoc;
class Download;
struct VeltaSession;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

class CDlg : public QDialog {
  public:
    // How long the gauge may take to start answering, and the longest pause inside a reply.
    static constexpr int kFirstByteTimeoutMs = 5000;
    static constexpr int kPauseTimeoutMs = 1000;

    // Units, resolution and port come from the session and go back to it; the sheet "Yes"
    // creates belongs to the session's document.
    CDlg(QWidget* owner, VeltaSession& session);
    ~CDlg() override;

    // What to do with the sheet once a download has finished, when "Add every download to the
    // archive" is ticked.
    void SetDownloadFinishedAction(std::function<void(Download&)> action) {
        m_downloadFinished = std::move(action);
    }
    QCheckBox* AddToArchiveBox() const { return m_chkAddToArchive; }

    // Shorter waits for tests.
    void SetReplyTimeouts(int firstByteMs, int pauseMs);

    // Opens the port and sets the radio buttons; a port that does not open is reported.
    void OnInitDialog();
    void OnYes();
    void OnNo();

    Download* m_pSheet = nullptr;  // the sheet "Yes" created; null until then
    bool PortOpen() const { return m_comm.IsOpen(); }
    QString PortName() const { return m_strPortName; }
    QString DevicePath() const { return m_strDevicePath; }

    QRadioButton* Millimeters() const { return m_rbMillimeters; }
    QRadioButton* Inches() const { return m_rbInches; }
    QRadioButton* Low() const { return m_rbLow; }
    QRadioButton* High() const { return m_rbHigh; }
    QPushButton* YesButton() const { return m_btnYes; }
    QPushButton* NoButton() const { return m_btnNo; }

    // "No", Escape and the close box: the dialog is hidden and lets go of its port.
    void reject() override;

  private:
    void CreateControls();
    QRadioButton* AddRadio(const char* text, int x, int y, int width);
    void ChoosePort();
    // Opens the chosen port; a missing or refused port is reported.
    bool OpenPort();
    void OnBytesArrived();
    void OnReplyTimeout();
    void OnConnectionLost();
    void FinishDownload();
    void KeepWholeReadings(const QString& whatHappened, const QString& advice);
    void EndRequest();
    void ShowProgress();
    void ReportFailure(const QString& text);
    QString PortDescription() const;
    // Why the port did not open: another dialog of this run may hold it.
    QString OpenFailureText() const;

    VeltaSession& m_session;
    std::function<void(Download&)> m_downloadFinished;
    QCheckBox* m_chkAddToArchive = nullptr;
    SerialLink m_comm;
    ReplyAssembler m_reply;
    QTimer m_replyTimer;
    QString m_strPortName;
    QString m_strDevicePath;
    bool m_bAwaitingReply = false;
    int m_nFirstByteTimeoutMs = kFirstByteTimeoutMs;
    int m_nPauseTimeoutMs = kPauseTimeoutMs;
    int m_nUnits = 0;
    int m_nResolution = 0;
    QRadioButton* m_rbMillimeters = nullptr;
    QRadioButton* m_rbInches = nullptr;
    QRadioButton* m_rbLow = nullptr;
    QRadioButton* m_rbHigh = nullptr;
    QPushButton* m_btnYes = nullptr;
    QPushButton* m_btnNo = nullptr;
    QLabel* m_stcTip = nullptr;
};
