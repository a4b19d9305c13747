// An export of an archive window written to the file the user chose, through the same atomic
// replace as a saved data file: the file holds the old contents or the new ones, a link another
// user planted in a shared folder is refused, and a replaced file keeps its owner where allowed.
#pragma once

#include <QString>
#include <optional>
#include <string_view>

class QWidget;

// Writes `bytes` to `path`. On failure returns the reason in the user's words (nothing is shown);
// when written, tells the user over `owner` if the replaced file's owner and group were lost.
std::optional<QString> WriteExportFile(const QString& path, std::string_view bytes, QWidget* owner);
