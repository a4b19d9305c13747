/*
 * Supplies printers and asks for print settings, with a function-local static holding an optional
 * replacement for each of the two jobs. A non-empty replacement runs instead of the real dialog or
 * default printer, and setting an empty one brings the real path back.
 */
#include "app/PrintDialogService.h"

#include <QPrintDialog>
#include <utility>

namespace {

PrintDialogService::Responder& CurrentResponder() {
    static PrintDialogService::Responder responder;
    return responder;
}

PrintDialogService::PrinterSource& CurrentSource() {
    static PrintDialogService::PrinterSource source;
    return source;
}

}  // namespace

bool PrintDialogService::Ask(QPrinter& printer, int minPage, int maxPage, QWidget* owner) {
    // Set before the branch, so that a responder also receives a printer whose range already spans
    // minPage to maxPage.
    printer.setFromTo(minPage, maxPage);
    if (const auto& responder = CurrentResponder()) return responder(printer, minPage, maxPage);
    QPrintDialog dialog(&printer, owner);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    dialog.setMinMax(minPage, maxPage);
    // The whole report is offered first; the range fields start at its pages.
    printer.setPrintRange(QPrinter::AllPages);
    return dialog.exec() == QDialog::Accepted;
}

std::unique_ptr<QPrinter> PrintDialogService::DefaultPrinter() {
    if (const auto& source = CurrentSource()) return source();
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // An invalid printer becomes null here, so a caller has one condition to test.
    if (!printer->isValid()) return nullptr;
    return printer;
}

void PrintDialogService::SetResponder(Responder responder) {
    CurrentResponder() = std::move(responder);
}

void PrintDialogService::SetPrinterSource(PrinterSource source) {
    CurrentSource() = std::move(source);
}
