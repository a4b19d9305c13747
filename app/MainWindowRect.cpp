/*
 * Stores exclusive edges: left 100 and width 800 give right() 899, stored as 900.
 */
#include "app/MainWindowRect.h"

#include <QWidget>

void CaptureMainWindowRect(const QWidget& mainWindow, SharedState& state) {
    const QRect frame = mainWindow.frameGeometry();
    state.g_rcMainWindow = {frame.left(), frame.top(), frame.right() + 1, frame.bottom() + 1};
}
