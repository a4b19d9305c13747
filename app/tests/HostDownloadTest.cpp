// The desktop program downloads through brx2com-host: COM1 is the host's terminal, the bridge
// driver carries the request and the 1005-byte reply of a full gauge, and the sheet holds what
// a download straight from gauge-sim gives.
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "TestSupport.h"
#include "acquisition/SharedState.h"
#include "app/CMainFrame.h"
#include "app/CVeltaApp.h"
#include "app/CVeltaView.h"
#include "app/CommandIds.h"
#include "app/acquisition/CDlg.h"
#include "app/sheet/Download.h"
#include "sheet/ControlIds.h"

namespace {
using Grid = std::vector<std::vector<std::wstring>>;

// Starts a program that prints a device path on its first line; returns the path.
QString StartDeviceProgram(QProcess& program, const QString& name, const QStringList& args) {
    program.start(QCoreApplication::applicationDirPath() + QLatin1Char('/') + name, args);
    if (!program.waitForStarted(10000) || !program.waitForReadyRead(10000)) return {};
    return QString::fromLocal8Bit(program.readLine()).trimmed();
}

// Downloads in millimetres at high resolution from COM1 = `device`; the sheet's cells, and in
// `grid` the program's grid after the download.
Grid DownloadFrom(const QString& device, ReadingGridCells& grid) {
    TestEnvironment env;
    for (int com = 2; com <= 4; ++com)
        qputenv(qPrintable(QStringLiteral("VELTA_COM%1").arg(com)),
                env.Path("absent").toLocal8Bit());
    qputenv("VELTA_COM1", device.toLocal8Bit());
    auto app = StartApp();
    if (!app || !app->Router().Execute(ID_DOWNLOAD_FROM_GAUGE)) return {};
    CDlg* dialog = app->MainFrame()->View()->m_pDlg;
    // Far longer than a loaded machine can hold up the gauge's first byte or a pause inside its
    // reply; a complete reply ends the download at once.
    dialog->SetReplyTimeouts(30000, 30000);
    dialog->Millimeters()->click();
    dialog->High()->click();
    dialog->YesButton()->click();
    if (!QTest::qWaitFor([&] { return !dialog->PortOpen(); }, 120000)) return {};
    if (!env.TakeMessages().isEmpty()) return {};
    Grid cells(kGaugeFileCount);
    for (int column = 1; column <= kGaugeFileCount; ++column)
        for (int row = 0; row < kRowsPerFile; ++row)
            cells[column - 1].push_back(dialog->m_pSheet->CellText(row, column));
    grid = app->Session().ReadingGrid;
    return cells;
}
}  // namespace

class HostDownloadTest : public QObject {
    Q_OBJECT

  private slots:
    void downloadThroughTheDriverEqualsADirectOne();
};

void HostDownloadTest::downloadThroughTheDriverEqualsADirectOne() {
    QProcess gauge;
    const QString gaugeDevice = StartDeviceProgram(
        gauge, QStringLiteral("gauge-sim"), {QStringLiteral("--demo"), QStringLiteral("full")});
    QVERIFY2(gaugeDevice.startsWith(QStringLiteral("/dev/")),
             "gauge-sim is built beside the tests");
    ReadingGridCells directGrid;
    const Grid direct = DownloadFrom(gaugeDevice, directGrid);
    gauge.kill();
    gauge.waitForFinished();
    QCOMPARE(direct.size(), std::size_t(kGaugeFileCount));

    QProcess host;
    const QString terminal = StartDeviceProgram(
        host, QStringLiteral("brx2com-host"),
        {QStringLiteral("--sim"), QStringLiteral("--gauge"), QStringLiteral("full")});
    QVERIFY2(terminal.startsWith(QStringLiteral("/dev/")),
             "brx2com-host is built beside the tests");
    ReadingGridCells throughGrid;
    const Grid through = DownloadFrom(terminal, throughGrid);
    QVERIFY(through == direct);
    QCOMPARE(throughGrid[4][99], direct[4][99]);

    host.terminate();  // SIGTERM: port closed, device removed, the driver's resources checked
    QVERIFY(host.waitForFinished(10000));
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    const QString errors = QString::fromLocal8Bit(host.readAllStandardError());
    QVERIFY2(host.exitCode() == 0, qPrintable(errors));
}

QTEST_MAIN(HostDownloadTest)
#include "HostDownloadTest.moc"
