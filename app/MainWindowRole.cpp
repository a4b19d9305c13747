/*
 * Holds the window in a QPointer, so the answer turns null once that window is destroyed.
 */
#include "app/MainWindowRole.h"

#include <QPointer>
#include <QWidget>

namespace {

QPointer<QWidget>& CurrentMainWindow() {
    static QPointer<QWidget> window;
    return window;
}

}  // namespace

QWidget* MainWindow() { return CurrentMainWindow(); }

void SetMainWindow(QWidget* window) { CurrentMainWindow() = window; }
