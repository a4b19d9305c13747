#pragma once

#include "acquisition/SharedState.h"

class QWidget;

// Stores the main window's screen rectangle in the state's g_rcMainWindow, just before a window
// is placed.
void CaptureMainWindowRect(const QWidget& mainWindow, SharedState& state);
