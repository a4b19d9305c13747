// Help: the help file "Help for LOXAN.chm" lies in the program's folder and is opened with the
// desktop's viewer for it.
#pragma once

#include <QString>
#include <functional>

class QUrl;
class QWidget;

QString HelpFilePath(const QString& programPath);

// Writes the program's path to the debug output, then opens the help file beside it. A missing
// file or a desktop without a viewer for it is told in a message box that names the file.
void ShowHelpFile(const QString& programPath, QWidget* owner);

// Tests answer instead of the desktop; an empty opener restores the desktop's.
void SetDocumentOpener(std::function<bool(const QUrl&)> opener);
