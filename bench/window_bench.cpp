// Figures of the desktop program: start-up to the main window shown, File Open to the sheet
// painted, "Color" on a full sheet, "PrintPreview" to its first page painted, a change of look
// with a sheet open, the three report pages printed to a PDF file, and a full download from
// gauge-sim (when VELTA_COM1 names its device) as a ratio to the wire time, with the longest time
// the event loop was blocked.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QGraphicsView>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <memory>

#include "acquisition/DataFile.h"
#include "acquisition/TextNumber.h"
#include "app/CMainFrame.h"
#include "app/CVeltaApp.h"
#include "app/CVeltaView.h"
#include "app/CommandIds.h"
#include "app/FileDialogService.h"
#include "app/MessageBoxService.h"
#include "app/PrintDialogService.h"
#include "app/acquisition/CDlg.h"
#include "app/report/CMainFrame1.h"
#include "app/report/CMyPreviewView.h"
#include "app/sheet/Download.h"
#include "app/sheet/TFColorListCtrl.h"

namespace {

constexpr double kFullReplyWireSeconds = 1005 * 10 / 9600.0;

// CPU time of this thread: tells the program's own work in a block from time the machine gave
// to other processes.
qint64 ThreadCpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

QTemporaryDir& WorkFolder() {
    static QTemporaryDir folder;
    return folder;
}

// A data file holding 100 readings in each of the five files.
QString FullDataFile() {
    const QString path = WorkFolder().filePath(QStringLiteral("full.txt"));
    ReadingFile file;
    for (int f = 0; f < kGaugeFileCount; ++f) {
        for (int r = 0; r < kRowsPerFile; ++r) {
            file.readings[f][r] = FormatFixed(5.0 + f * 2.5 + (r % 17) * 0.13, 2);
        }
    }
    (void)WriteDataFile(path.toStdWString(), file);
    return path;
}

Download* OpenFile(CVeltaApp& app, const QString& path) {
    FileDialogService::SetResponder([path](const FileDialogRequest&) { return path; });
    app.Router().Execute(ID_FILE_OPEN);
    const auto sheets = app.MainFrame()->findChildren<Download*>();
    return sheets.isEmpty() ? nullptr : sheets.back();
}

void BM_StartUpToMainWindowShown(benchmark::State& state) {
    for (auto _ : state) {
        auto app = std::make_unique<CVeltaApp>();
        app->InitInstance();
        app->MainFrame()->repaint();
        QApplication::processEvents();
        state.PauseTiming();
        app.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartUpToMainWindowShown)->Unit(benchmark::kMillisecond);

void BM_FileOpenToSheetPainted(benchmark::State& state) {
    CVeltaApp app;
    app.InitInstance();
    const QString path = FullDataFile();
    QApplication::processEvents();
    for (auto _ : state) {
        Download* sheet = OpenFile(app, path);
        QApplication::processEvents();  // exposes and paints the new window
        state.PauseTiming();
        delete sheet;
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FileOpenToSheetPainted)->Unit(benchmark::kMillisecond);

// What "Yes" costs the event loop: a new sheet constructed, shown and painted. A window that
// is not exposed yet paints nothing, so the events that expose and paint it are processed.
void BM_NewSheetShownAndPainted(benchmark::State& state) {
    CVeltaApp app;
    app.InitInstance();
    QApplication::processEvents();
    for (auto _ : state) {
        auto* sheet = new Download(app.Document(), app.MainFrame());
        sheet->show();
        QApplication::processEvents();
        state.PauseTiming();
        delete sheet;
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_NewSheetShownAndPainted)->Unit(benchmark::kMillisecond);

void BM_ColourOnFullSheet(benchmark::State& state) {
    CVeltaApp app;
    app.InitInstance();
    Download* sheet = OpenFile(app, FullDataFile());
    QApplication::processEvents();  // the sheet is on the screen before "Color" is pressed
    for (auto _ : state) {
        sheet->ColorButton()->click();  // paints 500 cells
        QApplication::processEvents();  // and the sheet repaints
        state.PauseTiming();
        sheet->ColorButton()->click();  // clears them again
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ColourOnFullSheet)->Unit(benchmark::kMillisecond);

// Prints go to a PDF file, never to the machine's printers.
void PrintToPdfFile(const QString& path) {
    PrintDialogService::SetPrinterSource([path] {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(path);
        return printer;
    });
    PrintDialogService::SetResponder([](QPrinter& printer, int, int) {
        printer.setPrintRange(QPrinter::AllPages);
        return true;
    });
}

// Notes when a widget has been painted: the paint runs right after the filter has seen it.
class PaintWatch : public QObject {
  public:
    bool painted = false;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted = true;
        return false;
    }
};

void BM_PrintPreviewToFirstPagePainted(benchmark::State& state) {
    PrintToPdfFile(WorkFolder().filePath(QStringLiteral("preview.pdf")));
    CVeltaApp app;
    app.InitInstance();
    OpenFile(app, FullDataFile());
    QApplication::processEvents();
    for (auto _ : state) {
        app.Router().Execute(ID_FILE_PRINT_PREVIEW);
        CMainFrame1* frame = app.MainFrame()->View()->m_pPreview;
        PaintWatch watch;
        QWidget* pages =
            frame->PreviewView()->PreviewWidget()->findChild<QGraphicsView*>()->viewport();
        pages->installEventFilter(&watch);
        while (!watch.painted) QApplication::processEvents();
        state.PauseTiming();
        pages->removeEventFilter(&watch);
        frame->ClosePreview();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PrintPreviewToFirstPagePainted)->Unit(benchmark::kMillisecond);

// Between two looks of one style (Office 2007 blue and black: a new palette) or of two styles
// (Windows 2000's classic style and Office 2007 black: a new style and palette), a full sheet
// open over the main window; the change repaints every window before it returns.
void BM_SwitchLookWithSheetOpen(benchmark::State& state) {
    const int looks[2][2] = {{215, 216}, {205, 216}};
    const auto& pair = looks[state.range(0)];
    CVeltaApp app;
    app.InitInstance();
    OpenFile(app, FullDataFile());
    app.Router().Execute(pair[0]);
    QApplication::processEvents();
    int next = 1;
    for (auto _ : state) {
        app.Router().Execute(pair[next]);
        QApplication::processEvents();
        next = 1 - next;
    }
    state.SetLabel(state.range(0) == 0 ? "palette" : "style and palette");
}
BENCHMARK(BM_SwitchLookWithSheetOpen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Ctrl+P with the whole range: the print dialog answered at once, then the three pages to PDF.
void BM_PrintThreePagesToPdf(benchmark::State& state) {
    const QString path = WorkFolder().filePath(QStringLiteral("printed.pdf"));
    PrintToPdfFile(path);
    CVeltaApp app;
    app.InitInstance();
    OpenFile(app, FullDataFile());
    QApplication::processEvents();
    for (auto _ : state) {
        app.Router().Execute(ID_FILE_PRINT);
        state.PauseTiming();
        if (QFileInfo(path).size() == 0) {
            state.SkipWithError("no PDF was written");
            break;
        }
        QFile::remove(path);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PrintThreePagesToPdf)->Unit(benchmark::kMillisecond);

// From "Yes" to the filled sheet painted, with a 1 ms timer watching the event loop.
void BM_FullDownloadFromSimulator(benchmark::State& state) {
    if (qEnvironmentVariableIsEmpty("VELTA_COM1")) {
        state.SkipWithError("VELTA_COM1 must name the device of gauge-sim --demo full");
        return;
    }
    CVeltaApp app;
    app.InitInstance();
    // A failed download shows a message; nobody is there to close it, so it ends the loop.
    QString failure;
    MessageBoxService::SetResponder([&failure](const MessageRequest& request) {
        failure = request.text;
        return MessageResult::Ok;
    });
    double longestBlockMs = 0;
    double longestBlockCpuMs = 0;  // CPU time this thread used inside that block
    double worstRatio = 0;
    double longestPaintMs = 0;     // one full repaint of the filled sheet
    double longestBlockEndMs = 0;  // when, after "Yes", the longest block ended
    double yesMs = 0;              // the "Yes" handler itself
    for (auto _ : state) {
        app.Router().Execute(ID_DOWNLOAD_FROM_GAUGE);
        CDlg* dialog = app.MainFrame()->View()->m_pDlg;
        dialog->repaint();  // the dialog is on the screen before "Yes" is pressed
        QApplication::processEvents();
        QElapsedTimer clock;
        qint64 lastTick = 0;
        qint64 lastTickCpu = 0;
        qint64 longestGap = 0;
        qint64 longestGapCpu = 0;
        qint64 longestGapEnd = 0;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            const qint64 nowCpu = ThreadCpuNanoseconds();
            if (now - lastTick > longestGap) {
                longestGap = now - lastTick;
                longestGapCpu = nowCpu - lastTickCpu;
                longestGapEnd = now;
            }
            lastTick = now;
            lastTickCpu = nowCpu;
        });
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!dialog->PortOpen() || !failure.isEmpty()) loop.quit();
        });
        QTimer::singleShot(0, [&] {
            clock.start();
            lastTickCpu = ThreadCpuNanoseconds();
            tick.start();
            poll.start(1);
            dialog->YesButton()->click();
            yesMs = std::max(yesMs, clock.nsecsElapsed() / 1e6);
        });
        loop.exec();
        const qint64 paintStart = clock.nsecsElapsed();
        if (dialog->m_pSheet != nullptr) dialog->m_pSheet->repaint();
        const double seconds = clock.nsecsElapsed() / 1e9;
        longestPaintMs = std::max(longestPaintMs, (clock.nsecsElapsed() - paintStart) / 1e6);
        tick.stop();
        state.SetIterationTime(seconds);
        worstRatio = std::max(worstRatio, seconds / kFullReplyWireSeconds);
        if (longestGap / 1e6 > longestBlockMs) {
            longestBlockMs = longestGap / 1e6;
            longestBlockCpuMs = longestGapCpu / 1e6;
            longestBlockEndMs = longestGapEnd / 1e6;
        }
        if (!failure.isEmpty()) {
            state.SkipWithError(failure.toStdString().c_str());
            break;
        }
        if (dialog->m_pSheet == nullptr || dialog->m_pSheet->CellText(99, 5) == L"(CLR)") {
            state.SkipWithError("the download did not fill the sheet");
            break;
        }
    }
    state.counters["worst_ratio_to_wire_time"] = worstRatio;
    state.counters["longest_block_ms"] = longestBlockMs;
    state.counters["longest_block_cpu_ms"] = longestBlockCpuMs;
    state.counters["sheet_repaint_ms"] = longestPaintMs;
    state.counters["yes_handler_ms"] = yesMs;
    state.counters["longest_block_ended_at_ms"] = longestBlockEndMs;
    MessageBoxService::SetResponder({});
}
BENCHMARK(BM_FullDownloadFromSimulator)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, WorkFolder().path());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, WorkFolder().path());
    SetApplicationIdentity();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
