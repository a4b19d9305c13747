// velta-tour: drives the desktop program through a download and a colour paint for the
// screenshot script. At each step it says the step and the window's frame on standard output
// and waits for a line on standard input: "main" (the main window), "dialog" (the download
// dialog set to millimetres and HIGH), "sheet" (after "Yes", the download from COM1 and
// "Color"); the next line ends it.
#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <iostream>
#include <string>

#include "acquisition/qt/CDlg.h"
#include "app/CMainFrame.h"
#include "app/CVeltaApp.h"
#include "app/CVeltaView.h"
#include "app/CommandIds.h"
#include "sheet/qt/Download.h"

namespace {

constexpr int kPollMs = 50;
constexpr int kDownloadLimitMs = 15000;

// The phase and the window's frame on the screen: "name x y width height".
void Say(const char* phase, const QWidget& window) {
    const QRect frame = window.frameGeometry();
    std::cout << phase << ' ' << frame.x() << ' ' << frame.y() << ' ' << frame.width() << ' '
              << frame.height() << std::endl;
}

// Calls `next` once a line arrives on standard input.
void AfterInputLine(QObject* owner, std::function<void()> next) {
    auto* notifier = new QSocketNotifier(0, QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [notifier, next] {
        std::string line;
        std::getline(std::cin, line);
        notifier->deleteLater();
        next();
    });
}

void WhenDownloaded(CDlg* dialog, int waitedMs, std::function<void()> next) {
    if (!dialog->PortOpen() || waitedMs > kDownloadLimitMs) {
        next();
        return;
    }
    QTimer::singleShot(kPollMs, dialog, [=] { WhenDownloaded(dialog, waitedMs + kPollMs, next); });
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    CVeltaApp velta;
    if (!velta.InitInstance()) return 1;
    CMainFrame* frame = velta.MainFrame();
    frame->move(0, 0);
    frame->resize(820, 660);

    QTimer::singleShot(1000, frame, [&] {
        Say("main", *frame);
        AfterInputLine(frame, [&] {
            velta.Router().Execute(ID_DOWNLOAD_FROM_GAUGE);
            CDlg* dialog = frame->View()->m_pDlg;
            dialog->Millimeters()->click();
            dialog->High()->click();
            QTimer::singleShot(500, frame, [frame, dialog] {
                Say("dialog", *dialog);
                AfterInputLine(frame, [frame, dialog] {
                    dialog->YesButton()->click();
                    WhenDownloaded(dialog, 0, [frame, dialog] {
                        if (dialog->m_pSheet == nullptr) {
                            QApplication::exit(1);
                            return;
                        }
                        dialog->m_pSheet->ColorButton()->click();
                        QTimer::singleShot(500, frame, [frame, dialog] {
                            Say("sheet", *dialog->m_pSheet);
                            AfterInputLine(frame, [] { QApplication::quit(); });
                        });
                    });
                });
            });
        });
    });
    return QApplication::exec();
}
