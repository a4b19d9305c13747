// The printers the program prints on and the print dialog, behind one seam so that tests can
// choose the printer, answer the dialog and make a printer unavailable.
#pragma once

#include <QPrinter>
#include <functional>
#include <memory>

class QWidget;

class PrintDialogService {
  public:
    // Sets the printer up (name or output file, page range) and accepts, or cancels (false).
    using Responder = std::function<bool(QPrinter& printer, int minPage, int maxPage)>;
    // A printer for a print job or the preview; null when none can be used.
    using PrinterSource = std::function<std::unique_ptr<QPrinter>()>;

    // Shows the print dialog with a page range limited to minPage … maxPage.
    static bool Ask(QPrinter& printer, int minPage, int maxPage, QWidget* owner = nullptr);
    // The system's default printer (a PDF file when the system has none); null when it is not
    // usable.
    static std::unique_ptr<QPrinter> DefaultPrinter();

    static void SetResponder(Responder responder);
    static void SetPrinterSource(PrinterSource source);
};
