#include "app/MainWindowRect.h"

#include <QWidget>

#include "acquisition/SharedState.h"

void CaptureMainWindowRect(const QWidget& mainWindow) {
    const QRect frame = mainWindow.frameGeometry();
    g_rcMainWindow = {frame.left(), frame.top(), frame.right() + 1, frame.bottom() + 1};
}
