/*
 * Runs one gauge download over a serial port, from the first question to a filled sheet.
 * OnInitDialog has to come first, because it picks the device path that OpenPort uses. OnYes then
 * sends the request, creates the sheet and hides the dialog, which lives on as the receiver: the
 * link's signals and a single timer drive it until the reply is complete, stalls or the connection
 * drops. Each of these endings passes through EndRequest, which frees the port and clears the
 * waiting flag. Units, resolution and request state live in the session, so dialogs on the same
 * session share them.
 */
#include "app/acquisition/CDlg.h"

#include <QCheckBox>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTime>
#include <algorithm>
#include <vector>

#include "acquisition/GaugeReply.h"
#include "app/MessageBoxService.h"
#include "app/PortDevices.h"
#include "app/PortProbe.h"
#include "app/sheet/DialogUnits.h"
#include "app/sheet/Download.h"
#include "sheet/VeltaSession.h"

namespace {

// Each pair of radio buttons acts as one group: a click checks one, clears the other and
// stores the choice in the shared value.
void BindChoice(QRadioButton* chosen, QRadioButton* other, int& shared, int value) {
    // With auto-exclusion off, a click on a checked button would uncheck it, hence the explicit
    // setChecked(true). The signal comes from clicks and not from setChecked, so OnInitDialog can
    // set the buttons without writing to the session. The value is captured by reference and must
    // outlive the button.
    QObject::connect(chosen, &QRadioButton::clicked, chosen, [chosen, other, &shared, value] {
        shared = value;
        chosen->setChecked(true);
        other->setChecked(false);
    });
}

constexpr int kTemplateWidth = 203;
constexpr int kTemplateHeight = 148;
constexpr int kDownloadedSheetWidth = 650;
constexpr int kDownloadedSheetHeight = 540;
constexpr int kTipFontHeight = 16;
constexpr char kAddEveryDownloadKey[] = "Archive/AddEveryDownload";

// Every download dialog of the run, to tell the user when one of them holds the port.
std::vector<const CDlg*>& LiveDialogs() {
    // The constructor adds a dialog and the destructor takes it out, so the list holds no pointer
    // to a destroyed dialog.
    static std::vector<const CDlg*> dialogs;
    return dialogs;
}

// The tip's font is 16 pixels from the top of its tallest letter to the bottom of its lowest.
QFont TipFont() {
    QFont font(QStringLiteral("Microsoft Sans Serif"));
    int pixelSize = kTipFontHeight;
    font.setPixelSize(pixelSize);
    // A pixel size of 16 can give a line taller than 16 pixels, so the size drops one pixel at a
    // time until the measured height fits. If 16 measures 18 and 14 measures 16, the loop ends at
    // 14. It stops at 1 because a pixel size must be positive.
    while (pixelSize > 1 && QFontMetrics(font).height() > kTipFontHeight) {
        font.setPixelSize(--pixelSize);
    }
    return font;
}

}  // namespace

// The font is set before the controls are created, because their positions are computed from it.
// The session is held by reference and must outlive the dialog. The port is not touched here.
CDlg::CDlg(QWidget* owner, VeltaSession& session) : QDialog(owner), m_session(session) {
    setWindowTitle(QStringLiteral("Dialog"));
    setFont(DialogFont());
    CreateControls();
    // One timer serves both waits: OnYes starts it for the first byte, and each later batch of
    // bytes restarts it with the pause limit.
    m_replyTimer.setSingleShot(true);
    connect(&m_replyTimer, &QTimer::timeout, this, [this] { OnReplyTimeout(); });
    connect(&m_comm, &SerialLink::BytesArrived, this, [this] { OnBytesArrived(); });
    connect(&m_comm, &SerialLink::ConnectionLost, this, [this] { OnConnectionLost(); });
    LiveDialogs().push_back(this);
}

CDlg::~CDlg() { std::erase(LiveDialogs(), this); }

// Placed as in the template; a wider indicator or font than the template's only widens it.
QRadioButton* CDlg::AddRadio(const char* text, int x, int y, int width) {
    auto* radio = new QRadioButton(QString::fromLatin1(text), this);
    // All four radio buttons have the dialog as parent, so Qt's automatic exclusion would treat
    // them as one group and a click on a resolution would clear the units. BindChoice pairs them
    // instead.
    radio->setAutoExclusive(false);
    QRect place = DialogUnits(font()).ToPixels(x, y, width, 10);
    place.setWidth(std::max(place.width(), radio->sizeHint().width()));
    radio->setGeometry(place);
    return radio;
}

void CDlg::CreateControls() {
    const DialogUnits units(font());
    resize(units.ToPixels(0, 0, kTemplateWidth, kTemplateHeight).size());
    auto* unitsBox = new QGroupBox(QStringLiteral("Units"), this);
    unitsBox->setGeometry(units.ToPixels(20, 15, 75, 75));
    auto* resolutionBox = new QGroupBox(QStringLiteral("Resolution"), this);
    resolutionBox->setGeometry(units.ToPixels(109, 15, 75, 75));
    m_rbMillimeters = AddRadio("Millimeters", 37, 33, 44);
    m_rbInches = AddRadio("Inches", 37, 63, 37);
    m_rbLow = AddRadio("LOW", 127, 33, 31);
    m_rbHigh = AddRadio("HIGH", 128, 63, 33);
    m_btnYes = new QPushButton(QStringLiteral("Yes"), this);
    m_btnYes->setGeometry(units.ToPixels(53, 113, 39, 13));
    m_btnNo = new QPushButton(QStringLiteral("No"), this);
    m_btnNo->setGeometry(units.ToPixels(112, 113, 39, 13));
    m_stcTip = new QLabel(QStringLiteral("Tip: Please make sure the equipment is on."), this);
    m_stcTip->setGeometry(units.ToPixels(21, 96, 175, 17));
    m_stcTip->setFont(TipFont());
    m_stcTip->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0)"));

    // Below the buttons, in the template's free margin, so nothing else moves.
    m_chkAddToArchive = new QCheckBox(QStringLiteral("Add every download to the archive"), this);
    m_chkAddToArchive->setGeometry(units.ToPixels(21, 131, 175, 10));
    // The stored value is loaded before the signal is connected, so showing it does not write it
    // back.
    m_chkAddToArchive->setChecked(QSettings().value(kAddEveryDownloadKey, false).toBool());
    connect(m_chkAddToArchive, &QCheckBox::toggled, this,
            [](bool on) { QSettings().setValue(kAddEveryDownloadKey, on); });

    BindChoice(m_rbMillimeters, m_rbInches, m_session.g_nUnits, kUnitsMillimetres);
    BindChoice(m_rbInches, m_rbMillimeters, m_session.g_nUnits, kUnitsInches);
    BindChoice(m_rbLow, m_rbHigh, m_session.g_nResolution, kResolutionLow);
    BindChoice(m_rbHigh, m_rbLow, m_session.g_nResolution, kResolutionHigh);
    connect(m_btnYes, &QPushButton::clicked, this, [this] { OnYes(); });
    connect(m_btnNo, &QPushButton::clicked, this, [this] { OnNo(); });
}

// The new waits apply from the next start of the timer; a wait already running keeps its length.
void CDlg::SetReplyTimeouts(int firstByteMs, int pauseMs) {
    m_nFirstByteTimeoutMs = firstByteMs;
    m_nPauseTimeoutMs = pauseMs;
}

// A session value that matches neither button of a pair leaves both unchecked. A port that fails
// to open is reported but the dialog stays usable, since OnYes tries again.
void CDlg::OnInitDialog() {
    m_rbInches->setChecked(m_session.g_nUnits == kUnitsInches);
    m_rbMillimeters->setChecked(m_session.g_nUnits == kUnitsMillimetres);
    m_rbHigh->setChecked(m_session.g_nResolution == kResolutionHigh);
    m_rbLow->setChecked(m_session.g_nResolution == kResolutionLow);
    ChoosePort();
    OpenPort();
}

// The chosen ComPort position names a slot; the slot's name gives the COM number.
void CDlg::ChoosePort() {
    // Both strings are cleared first, so each early return leaves an empty path, which OpenPort
    // takes as "no port".
    m_strPortName.clear();
    m_strDevicePath.clear();
    // Positions count from 1 and the array from 0: position 2 reads g_strPortName[1].
    const int position = m_session.g_nComPort;
    if (position < 1 || position > kPortSlotCount) return;
    const int comNumber =
        PortNumberOfSlotName(m_session.g_strPortName[static_cast<size_t>(position - 1)]);
    if (comNumber < kFirstComNumber || comNumber > kLastComNumber) return;
    m_strPortName = ComName(comNumber);
    m_strDevicePath = PortDevicePath(comNumber);
}

QString CDlg::PortDescription() const {
    return QStringLiteral("%1 (%2)").arg(m_strPortName, m_strDevicePath);
}

// Reports its own failures, so a caller only has to stop when it returns false.
bool CDlg::OpenPort() {
    if (m_strDevicePath.isEmpty()) {
        ReportFailure(QStringLiteral(
            "No serial port is available. Connect the gauge's cable, then choose its port "
            "under Setting > ComPort."));
        return false;
    }
    if (!m_comm.Open(m_strDevicePath)) {
        ReportFailure(OpenFailureText());
        return false;
    }
    return true;
}

QString CDlg::OpenFailureText() const {
    // Looks for a dialog whose open link has the same device path; only when there is none does
    // the link's own error text explain the failure.
    const auto held = std::find_if(LiveDialogs().begin(), LiveDialogs().end(), [&](auto* other) {
        return other->m_comm.IsOpen() && other->m_comm.DevicePath() == m_comm.DevicePath();
    });
    if (held == LiveDialogs().end()) {
        return m_strPortName + QStringLiteral(": ") + m_comm.ErrorText();
    }
    // A dialog that awaits a reply is hidden, so the user cannot press its No button and is told
    // to wait instead.
    if ((*held)->m_bAwaitingReply) {
        return QStringLiteral(
                   "%1 is in use by a download of this program that is still waiting "
                   "for the gauge's reply. Wait until it ends, then try again.")
            .arg(PortDescription());
    }
    return QStringLiteral(
               "%1 is held by another download dialog of this program, which is still "
               "open. Close that dialog (No) to free the port, then try again.")
        .arg(PortDescription());
}

// A port that did not open at initialisation gets one more try; nothing is sent without it.
void CDlg::OnYes() {
    if (!m_comm.IsOpen() && !OpenPort()) return;
    // The request is written before any state changes, so a failed write leaves no sheet and no
    // outstanding request behind. ReportFailure closes the port, and the next Yes opens it again.
    if (!m_comm.WriteText(QStringLiteral("A"))) {
        ReportFailure(m_comm.ErrorText());
        return;
    }
    m_session.g_nRequestState = kRequestOutstanding;
    m_bAwaitingReply = true;
    // The choices are copied because the radio buttons of another dialog on this session can
    // change the shared values while the reply is still arriving. FinishDownload decodes with
    // these copies.
    m_nUnits = m_session.g_nUnits;
    m_nResolution = m_session.g_nResolution;
    m_reply.Reset();
    m_pSheet = new Download(m_session.g_pDoc, parentWidget());
    m_pSheet->PlaceBelowMainWindow(kDownloadedSheetWidth, kDownloadedSheetHeight);
    m_pSheet->show();
    // Hidden, not destroyed: the link, the reply and the timer are members and are needed until
    // the download ends.
    hide();
    m_replyTimer.start(m_nFirstByteTimeoutMs);
}

void CDlg::OnNo() { reject(); }

void CDlg::reject() {
    // While a reply is awaited the port stays open, and EndRequest closes it later.
    if (!m_bAwaitingReply) m_comm.Close();
    QDialog::reject();
}

void CDlg::OnBytesArrived() {
    // The link is emptied even when no reply is awaited, so stray bytes are dropped here and do
    // not turn up in a later reply.
    const QByteArray bytes = m_comm.ReadAll();
    if (!m_bAwaitingReply) return;
    m_reply.Feed(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                 static_cast<std::size_t>(bytes.size()));
    if (m_reply.IsComplete()) {
        FinishDownload();
        return;
    }
    ShowProgress();
    // The limit applies to each gap, not to the whole reply. With the default of 1000 ms, bytes
    // every 900 ms keep a download alive however long it takes.
    m_replyTimer.start(m_nPauseTimeoutMs);
}

void CDlg::ShowProgress() {
    m_pSheet->setWindowTitle(QStringLiteral("Receiving readings… %1 of %2 bytes")
                                 .arg(m_reply.BytesReceived())
                                 .arg(m_reply.BytesExpected()));
}

// The readings go into the sheet's model, which the grid then follows.
void CDlg::FinishDownload() {
    // The request ends before the sheet is filled, so the port is already free while the rest
    // runs. KeepWholeReadings also comes through here, so the reply may be incomplete when it is
    // decoded.
    EndRequest();
    m_pSheet->Model().StoreDownload(m_reply.Decode(m_nUnits, m_nResolution));
    m_pSheet->Model().SetUnits(ReadingUnits{m_nUnits, m_nResolution});
    m_session.ReadingGrid = m_pSheet->Cells();
    m_pSheet->MarkDownloaded(QTime::currentTime());
    m_pSheet->setWindowTitle(QStringLiteral("Dialog"));
    m_pSheet->ShowDownloadStatistics();
    // Last, so the action gets a sheet that already has its readings, units and statistics. The
    // action may be unset, and calling an empty std::function would throw.
    if (m_chkAddToArchive->isChecked() && m_downloadFinished) m_downloadFinished(*m_pSheet);
}

void CDlg::OnReplyTimeout() {
    if (!m_bAwaitingReply) return;
    // No bytes at all means the gauge never answered; with some bytes, the readings that arrived
    // whole are worth keeping.
    if (m_reply.BytesReceived() == 0) {
        ReportFailure(QStringLiteral("The gauge did not answer on %1. Make sure the equipment is "
                                     "on and connected.")
                          .arg(PortDescription()));
        return;
    }
    KeepWholeReadings(QStringLiteral("The gauge's reply on %1 stopped after %2.")
                          .arg(PortDescription(), QString::fromStdWString(m_reply.ArrivedText())),
                      QStringLiteral("download again for the rest."));
}

// A pulled cable: what arrived whole is kept, as for a reply that stops short.
void CDlg::OnConnectionLost() {
    // There are three cases: part of a reply has arrived and is kept, a reply was awaited but had
    // not begun, or the port was merely open with no request running. Only the second adds "before
    // its reply began" to the text.
    const QString lost =
        QStringLiteral("The connection to the gauge on %1 was lost").arg(PortDescription());
    if (m_bAwaitingReply && m_reply.BytesReceived() > 0) {
        KeepWholeReadings(lost + QStringLiteral(" after %1 of its reply.")
                                     .arg(QString::fromStdWString(m_reply.ArrivedText())),
                          QStringLiteral("check the cable and the gauge, then download again "
                                         "for the rest."));
        return;
    }
    ReportFailure(lost +
                  (m_bAwaitingReply ? QStringLiteral(" before its reply began") : QString()) +
                  QStringLiteral(". Check the cable and the gauge, then download again."));
}

void CDlg::KeepWholeReadings(const QString& whatHappened, const QString& advice) {
    // The sheet is filled before the box appears, so the user sees the kept readings behind the
    // warning. The box belongs to the sheet because the dialog is hidden by now.
    FinishDownload();
    MessageBoxService::Show(
        {whatHappened + QStringLiteral(" The readings that arrived whole are shown; ") + advice,
         AppTitle(), MessageIcon::Warning, MessageButtons::Ok},
        m_pSheet);
}

void CDlg::EndRequest() {
    m_replyTimer.stop();
    m_comm.Close();
    // The request state is shared through the session, so it is reset only by the dialog that had
    // a request running. A dialog that merely failed to open its port must not clear another one's
    // state.
    if (m_bAwaitingReply) m_session.g_nRequestState = 0;
    m_bAwaitingReply = false;
}

void CDlg::ReportFailure(const QString& text) {
    // The port is released before the message is shown, so it is not held while the user reads.
    // The sheet exists only after a successful send; its title then drops the progress text.
    EndRequest();
    if (m_pSheet != nullptr) m_pSheet->setWindowTitle(QStringLiteral("Dialog"));
    MessageBoxService::Show({text, AppTitle(), MessageIcon::Stop, MessageButtons::Ok}, this);
}
