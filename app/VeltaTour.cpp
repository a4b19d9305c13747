// velta-tour: drives the desktop program for the screenshot script. At each step it says the
// step and the frame of the window to take on standard output, "name x y width height", and
// waits for a line on standard input before the next step:
//   main          the main window
//   dialog        the download dialog set to millimetres and HIGH
//   sheet         after "Yes", the download from COM1 and "Color"
//   look-2003     the main window with the sheet in the look "Office 2003"
//   look-black    the same in the look "Office 2007" > "Black Style"
//   preview-one   back in the look "Visual Studio 2008", "PrintPreview": page 1 of the report
//   preview-two   "Two Page": pages 1 and 2 side by side
//   about         the preview closed, the About box
// The line after the last step ends it.
#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "app/AboutBox.h"
#include "app/CMainFrame.h"
#include "app/CVeltaApp.h"
#include "app/CVeltaView.h"
#include "app/CommandIds.h"
#include "app/acquisition/CDlg.h"
#include "app/report/CMainFrame1.h"
#include "app/sheet/Download.h"

namespace {

constexpr int kPollMs = 50;
constexpr int kSettleMs = 500;
constexpr int kDownloadLimitMs = 15000;

using Done = std::function<void(QWidget*)>;

struct Step {
    const char* phase;
    std::function<void(Done)> run;  // does the step, then calls Done with the window to take
};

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

void RunSteps(QObject* owner, const std::vector<Step>& steps, std::size_t index) {
    if (index == steps.size()) {
        // exit, not quit: quit closes the windows, and the tour's downloaded sheets, never
        // saved, would ask before the program ends.
        AfterInputLine(owner, [] { QApplication::exit(0); });
        return;
    }
    steps[index].run([owner, &steps, index](QWidget* window) {
        QTimer::singleShot(kSettleMs, owner, [owner, &steps, index, window] {
            Say(steps[index].phase, *window);
            AfterInputLine(owner, [owner, &steps, index] { RunSteps(owner, steps, index + 1); });
        });
    });
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    CVeltaApp velta;
    if (!velta.InitInstance()) return 1;
    CMainFrame* frame = velta.MainFrame();
    frame->move(0, 0);
    frame->resize(820, 660);
    CDlg* dialog = nullptr;
    CMainFrame1* preview = nullptr;

    const auto look = [&](int id) {
        return [&, id](Done done) {
            velta.Router().Execute(id);
            dialog->m_pSheet->raise();
            done(frame);
        };
    };
    const std::vector<Step> steps = {
        {"main", [&](Done done) { done(frame); }},
        {"dialog",
         [&](Done done) {
             velta.Router().Execute(ID_DOWNLOAD_FROM_GAUGE);
             dialog = frame->View()->m_pDlg;
             dialog->Millimeters()->click();
             dialog->High()->click();
             done(dialog);
         }},
        {"sheet",
         [&](Done done) {
             dialog->YesButton()->click();
             WhenDownloaded(dialog, 0, [&, done] {
                 if (dialog->m_pSheet == nullptr) {
                     QApplication::exit(1);
                     return;
                 }
                 dialog->m_pSheet->ColorButton()->click();
                 done(dialog->m_pSheet);
             });
         }},
        {"look-2003", look(208)},
        {"look-black", look(216)},
        {"preview-one",
         [&](Done done) {
             velta.Router().Execute(kDefaultLookId);
             velta.Router().Execute(ID_FILE_PRINT_PREVIEW);
             preview = frame->View()->m_pPreview;
             done(preview);
         }},
        {"preview-two",
         [&](Done done) {
             preview->ToolbarAction(ID_PREVIEW_NUMPAGE)->trigger();
             done(preview);
         }},
        {"about",
         [&](Done done) {
             preview->ToolbarAction(ID_PREVIEW_CLOSE)->trigger();
             auto* about = new CAboutDlg(frame);
             about->move(frame->geometry().center() - about->rect().center());
             about->show();
             done(about);
         }},
    };
    QTimer::singleShot(1000, frame, [&] { RunSteps(frame, steps, 0); });
    return QApplication::exec();
}
