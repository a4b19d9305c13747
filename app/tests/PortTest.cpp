// The ComPort menu and its probe against real pseudo-terminals, and the Port Devices dialog.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <vector>

#include "TestSupport.h"
#include "acquisition/SharedState.h"
#include "app/CMainFrame.h"
#include "app/CVeltaApp.h"
#include "app/CVeltaView.h"
#include "app/CommandIds.h"
#include "app/PortDevices.h"
#include "app/acquisition/CDlg.h"
#include "app/acquisition/PortDevicesDialog.h"

namespace {

// Checks how serial ports COM1 to COM4 are found, listed in the four menu positions, opened by the
// download dialog and mapped to device paths. Pseudo-terminals from FakeGauge stand for the
// devices, and the environment variables VELTA_COM1 to VELTA_COM4 point the program at them. A
// test first points all four at absent paths, then sets the ones it needs, then starts the
// program, which fills the positions; later changes count at the next ProbePorts(). The position
// ids are in menu order, so index 0 is position 1.
constexpr int kPositionIds[] = {ID_COMPORT_POS1, ID_COMPORT_POS2, ID_COMPORT_POS3, ID_COMPORT_POS4};

// The variable belongs to the whole process and overrides a stored path.
void PointPort(int com, const QString& path) {
    qputenv(qPrintable(QStringLiteral("VELTA_COM%1").arg(com)), path.toLocal8Bit());
}

// Every port absent unless given a device afterwards.
void PointAllPortsNowhere(const TestEnvironment& env) {
    for (int com = 1; com <= 4; ++com)
        PointPort(com, env.Path(QStringLiteral("absent%1").arg(com)));
}

// The comparison covers text, enabled and checked together, so a QCOMPARE on a list checks the
// whole menu at once.
struct ItemState {
    QString text;
    bool enabled;
    bool checked;
    bool operator==(const ItemState&) const = default;
};

// Refreshes the actions first, since they show the port state only as of their last update. Each
// id must have at least one action, because front() is called without a check.
QList<ItemState> ComPortItems(CMainFrame& frame) {
    frame.UpdateAllActions();
    QList<ItemState> items;
    for (const int id : kPositionIds) {
        QAction* action = frame.ActionsOf(id).front();
        items.append({action->text(), action->isEnabled(), action->isChecked()});
    }
    return items;
}

}  // namespace

class PortTest : public QObject {
    Q_OBJECT

  private slots:
    void onlyCom3Present();
    void noPortPresent();
    void portHeldByDownloadDialogIsNotOffered();
    void probeLeavesEveryLineAsItWas();
    void unpluggedPortKeepsItsSlot();
    void choosingPositionMovesCheckMark();
    void deviceMappingAndOverrides();
    void portDevicesDialogStoresPaths();
};

void PortTest::onlyCom3Present() {
    TestEnvironment env;
    FakeGauge com3;
    PointAllPortsNowhere(env);
    PointPort(3, com3.SlavePath());
    auto app = StartApp();
    // Ports that are present are packed from the first position, so COM3 appears at position 1 and
    // not at 3.
    QCOMPARE(
        ComPortItems(*app->MainFrame()),
        (QList<ItemState>{
            {"COM3", true, true}, {"", false, false}, {"", false, false}, {"", false, false}}));
    QCOMPARE(app->MainFrame()->ActionsOf(ID_COMPORT_POS1).front()->statusTip(), com3.SlavePath());
    QVERIFY(app->Router().Execute(ID_DOWNLOAD_FROM_GAUGE));
    CDlg* dialog = app->MainFrame()->View()->m_pDlg;
    QVERIFY(dialog->PortOpen());
    QCOMPARE(dialog->PortName(), QStringLiteral("COM3"));
    QCOMPARE(dialog->DevicePath(), com3.SlavePath());
    QVERIFY(env.TakeMessages().isEmpty());
}

void PortTest::noPortPresent() {
    TestEnvironment env;
    PointAllPortsNowhere(env);
    auto app = StartApp();
    // Position 1 stays checked as the current choice even though it is empty and disabled.
    QCOMPARE(ComPortItems(*app->MainFrame()),
             (QList<ItemState>{
                 {"", false, true}, {"", false, false}, {"", false, false}, {"", false, false}}));
    QVERIFY(app->Router().Execute(ID_DOWNLOAD_FROM_GAUGE));
    CDlg* dialog = app->MainFrame()->View()->m_pDlg;
    QVERIFY(!dialog->PortOpen());
    // "Yes" without a port sends nothing, creates no sheet and leaves no request outstanding.
    dialog->YesButton()->click();
    QVERIFY(dialog->m_pSheet == nullptr);
    QCOMPARE(app->Session().g_nRequestState, 0);
    const auto messages = env.TakeMessages();
    // One message comes from opening the dialog and one from pressing Yes.
    QCOMPARE(messages.size(), 2);
    for (const auto& message : messages) {
        QVERIFY(message.text.startsWith(QStringLiteral("No serial port is available.")));
    }
}

// The first dialog holds COM1, so the next probe finds only COM3 and writes it to position 1.
// Position 2 is not cleared and still says COM3 from the first probe.
void PortTest::portHeldByDownloadDialogIsNotOffered() {
    TestEnvironment env;
    FakeGauge com1;
    FakeGauge com3;
    PointAllPortsNowhere(env);
    PointPort(1, com1.SlavePath());
    PointPort(3, com3.SlavePath());
    auto app = StartApp();
    QCOMPARE(app->Session().g_strPortName[0], std::wstring(L"COM1"));
    QCOMPARE(app->Session().g_strPortName[1], std::wstring(L"COM3"));

    QVERIFY(app->Router().Execute(ID_DOWNLOAD_FROM_GAUGE));
    CDlg* dialog = app->MainFrame()->View()->m_pDlg;
    QVERIFY(dialog->PortOpen());
    app->MainFrame()->ProbePorts();
    QCOMPARE(ComPortItems(*app->MainFrame()).front(), (ItemState{"COM3", true, true}));
    QCOMPARE(app->Session().g_strPortName[1], std::wstring(L"COM3"));  // stale slot kept

    // A second dialog now opens the port of position 1, COM3; both are held.
    QVERIFY(app->Router().Execute(ID_DOWNLOAD_FROM_GAUGE));
    QCOMPARE(app->MainFrame()->View()->m_pDlg->PortName(), QStringLiteral("COM3"));
    QVERIFY(!CanOpenPort(com3.SlavePath()));

    // This is still the first dialog, the one holding COM1; m_pDlg now points to the second.
    // Closing it must release the port.
    dialog->OnNo();
    QVERIFY(CanOpenPort(com1.SlavePath()));
}

// Another program's terminal, one used without any lock and one in exclusive mode (which does
// not stop the superuser), keeps its settings through the probes; the exclusive one is left out.
void PortTest::probeLeavesEveryLineAsItWas() {
    TestEnvironment env;
    FakeGauge unlocked;
    FakeGauge exclusive;
    PointAllPortsNowhere(env);
    PointPort(1, unlocked.SlavePath());
    PointPort(2, exclusive.SlavePath());
    std::vector<int> programs;
    std::vector<termios> settings;
    for (const FakeGauge* line : {&unlocked, &exclusive}) {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
        const int fd = ::open(line->SlavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        QVERIFY(fd >= 0);
        termios own{};
        QCOMPARE(::tcgetattr(fd, &own), 0);
        // A low speed with line editing and echo differs from the raw mode a serial download
        // needs, so a probe that set up the line and did not restore it would be noticed.
        cfsetspeed(&own, B1200);
        own.c_lflag |= ICANON | ECHO;
        QCOMPARE(::tcsetattr(fd, TCSANOW, &own), 0);
        // Read back because tcsetattr succeeds even if only some of the settings were applied; the
        // comparison must use what the line really holds.
        QCOMPARE(::tcgetattr(fd, &own), 0);
        programs.push_back(fd);
        settings.push_back(own);
    }
    // From here on, opening the second line again fails with EBUSY for ordinary users.
    QCOMPARE(::ioctl(programs[1], TIOCEXCL), 0);

    auto app = StartApp();
    app->MainFrame()->ProbePorts();
    QCOMPARE(ComPortItems(*app->MainFrame()).front(), (ItemState{"COM1", true, true}));
    QCOMPARE(ComPortItems(*app->MainFrame())[1].text, QString());
    for (std::size_t i = 0; i < programs.size(); ++i) {
        termios now{};
        QCOMPARE(::tcgetattr(programs[i], &now), 0);
        QCOMPARE(cfgetospeed(&now), cfgetospeed(&settings[i]));
        QCOMPARE(now.c_lflag, settings[i].c_lflag);
        QCOMPARE(now.c_iflag, settings[i].c_iflag);
        QCOMPARE(now.c_cflag, settings[i].c_cflag);
        ::close(programs[i]);
    }
}

// After COM2 disappears, the probe finds only COM1 and rewrites position 1. Position 2 keeps its
// name and stays enabled, since a probe does not clear the positions it has no port for.
void PortTest::unpluggedPortKeepsItsSlot() {
    TestEnvironment env;
    FakeGauge com1;
    FakeGauge com2;
    PointAllPortsNowhere(env);
    PointPort(1, com1.SlavePath());
    PointPort(2, com2.SlavePath());
    auto app = StartApp();
    PointPort(2, env.Path(QStringLiteral("unplugged")));
    app->MainFrame()->ProbePorts();
    QCOMPARE(
        ComPortItems(*app->MainFrame()),
        (QList<ItemState>{
            {"COM1", true, true}, {"COM2", true, false}, {"", false, false}, {"", false, false}}));
}

void PortTest::choosingPositionMovesCheckMark() {
    TestEnvironment env;
    FakeGauge com1;
    FakeGauge com2;
    PointAllPortsNowhere(env);
    PointPort(1, com1.SlavePath());
    PointPort(2, com2.SlavePath());
    auto app = StartApp();
    QVERIFY(app->Router().Execute(ID_COMPORT_POS2));
    // The session stores the position counted from 1, not the COM number or an index.
    QCOMPARE(app->Session().g_nComPort, 2);
    QCOMPARE(ComPortItems(*app->MainFrame())[1], (ItemState{"COM2", true, true}));
    QVERIFY(!ComPortItems(*app->MainFrame())[0].checked);
    // Unplugging everything leaves the choice as it was.
    PointAllPortsNowhere(env);
    app->MainFrame()->ProbePorts();
    QCOMPARE(app->Session().g_nComPort, 2);
}

// An override in the environment wins over a stored path, and a stored path over the default. The
// default number is one less than the COM number: COM1 is ttyUSB0 and COM4 is ttyUSB3.
void PortTest::deviceMappingAndOverrides() {
    TestEnvironment env;
    const struct {
        int com;
        QString stored;
        QString override;
        QString expected;
    } cases[] = {
        {1, {}, {}, "/dev/ttyUSB0"},
        {4, {}, {}, "/dev/ttyUSB3"},
        {2, "/dev/ttyACM0", {}, "/dev/ttyACM0"},
        {3, "/dev/ttyACM1", "/tmp/sim-port", "/tmp/sim-port"},
    };
    for (const auto& c : cases) {
        // Earlier tests set these variables in the same process, and a leftover one would hide the
        // stored path or the default.
        qunsetenv(qPrintable(QStringLiteral("VELTA_COM%1").arg(c.com)));
        SetConfiguredDevicePath(c.com, c.stored);
        if (!c.override.isEmpty()) PointPort(c.com, c.override);
        QCOMPARE(PortDevicePath(c.com), c.expected);
    }
}

void PortTest::portDevicesDialogStoresPaths() {
    TestEnvironment env;
    PortDevicesDialog dialog(nullptr);
    // An earlier test stored another path for COM2, so this default relies on the new environment
    // starting with empty settings.
    QCOMPARE(dialog.PathBox(2)->currentText(), QStringLiteral("/dev/ttyUSB1"));
    dialog.PathBox(2)->setCurrentText(QStringLiteral("/dev/ttyS5"));
    dialog.accept();
    QCOMPARE(ConfiguredDevicePath(2), QStringLiteral("/dev/ttyS5"));
    QCOMPARE(ConfiguredDevicePath(1), QStringLiteral("/dev/ttyUSB0"));
    // A path left at its default is not written to the settings, though it can still be read
    // through ConfiguredDevicePath().
    QVERIFY(!QSettings().contains(QStringLiteral("Port Devices/COM1")));
}

QTEST_MAIN(PortTest)
#include "PortTest.moc"
