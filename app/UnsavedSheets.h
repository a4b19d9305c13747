// Readings that would be lost when the program ends: the question that names the sheets still
// holding them, and its answers.
#pragma once

#include <QList>
#include <QString>

class CVeltaDoc;
class Download;
class QWidget;

// The main window's sheets, shown or hidden, whose readings or header no file holds yet, in
// the order they were made.
QList<Download*> UnsavedSheets(const QWidget& mainWindow);

// Asks before the program ends while sheets hold unsaved readings: Save writes each through Save
// As in turn, Discard lets them go, Cancel keeps everything. True when the program may end: nothing
// was unsaved, the user discarded, or every sheet was saved.
bool MayEndWithSheetsOf(QWidget& mainWindow, CVeltaDoc& doc);
