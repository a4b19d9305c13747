// The print through a real printer queue: run by scripts/test-cups-print.sh, which starts a
// private CUPS with a PDF printer and names it in VELTA_TEST_PRINTER. The preview's Print button
// prints pages 2 to 3 on that printer; the script then checks the PDF the queue wrote.
#include <QPrinterInfo>
#include <QTest>

#include "TestSupport.h"
#include "app/CMainFrame.h"
#include "app/CVeltaApp.h"
#include "app/CVeltaView.h"
#include "app/CommandIds.h"
#include "app/report/CMainFrame1.h"

class CupsPrintCheck : public QObject {
    Q_OBJECT

  private slots:
    void previewPrintsPagesTwoAndThreeOnThePrinter();
};

void CupsPrintCheck::previewPrintsPagesTwoAndThreeOnThePrinter() {
    const QString printerName = qEnvironmentVariable("VELTA_TEST_PRINTER");
    QVERIFY2(!printerName.isEmpty(), "run by scripts/test-cups-print.sh, which sets the printer");
    QVERIFY2(QPrinterInfo::availablePrinterNames().contains(printerName),
             qPrintable(QStringLiteral("CUPS does not offer %1").arg(printerName)));
    TestEnvironment env;
    // The system's printers, as the program uses them; the dialog chooses the test queue.
    PrintDialogService::SetPrinterSource({});
    env.SetPrintAnswer([&](QPrinter& printer, int, int) {
        printer.setPrinterName(printerName);
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(2, 3);
        return true;
    });
    auto app = StartApp();
    FillReportData(app->Session());
    app->Router().Execute(ID_FILE_PRINT_PREVIEW);
    CMainFrame1* frame = app->MainFrame()->View()->m_pPreview;
    QVERIFY(frame != nullptr && frame->IsPreviewing());
    frame->ToolbarAction(ID_PREVIEW_PRINT)->trigger();
    QCOMPARE(env.PrintDialogCount(), 1);
    QVERIFY2(env.TakeMessages().isEmpty(), "printing reported a failure");
    QVERIFY(app->MainFrame()->isVisible());
}

QTEST_MAIN(CupsPrintCheck)
#include "CupsPrintCheck.moc"
