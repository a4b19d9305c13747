#pragma once

class CVeltaDoc;
class QMainWindow;

// File Open: asks for a data file and shows it in a new reading sheet below the main window.
// The current sheet does not change; the ReadingGrid takes the file's readings.
void OpenSheetFromFile(QMainWindow& mainWindow, CVeltaDoc& doc);
