#pragma once

class CVeltaDoc;
class Download;
class QMainWindow;
class QString;

// File Open: asks for a data file and shows it in a new reading sheet below the main window.
// The current sheet does not change; the ReadingGrid takes the file's readings.
// Returns the new sheet; null when no file was opened.
Download* OpenSheetFromFile(QMainWindow& mainWindow, CVeltaDoc& doc);
// The same for a path the program was given, with the same messages for a file it cannot use.
Download* OpenSheetFromPath(QMainWindow& mainWindow, CVeltaDoc& doc, const QString& path);
