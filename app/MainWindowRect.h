#pragma once

class QWidget;

// Stores the main window's screen rectangle in g_rcMainWindow, just before a window is placed.
void CaptureMainWindowRect(const QWidget& mainWindow);
