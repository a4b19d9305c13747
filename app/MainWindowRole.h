// The application's main window: the main frame, or the print preview frame while one is open.
// Closing steps and owners of dialogs ask for it.
#pragma once

class QWidget;

QWidget* MainWindow();
void SetMainWindow(QWidget* window);
