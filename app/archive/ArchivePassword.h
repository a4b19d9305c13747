// The password of a shared archive, asked once per session when ~/.pgpass does not give it.
// It is kept in memory only: never in the settings file.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>

class QWidget;
struct ArchiveFailure;

// Asks for the password of `archive` (as the user knows it, e.g. "velta on db:5432") in a masked
// field; nothing when the user cancels.
std::optional<std::string> AskArchivePassword(QWidget* parent, const QString& archive);

// A responder answers instead of the dialog (tests); an empty one restores the dialog.
using ArchivePasswordResponder = std::function<std::optional<std::string>(const QString& archive)>;
void SetArchivePasswordResponder(ArchivePasswordResponder responder);

// True when the archive refused the work for want of a password.
bool WantsPassword(const ArchiveFailure& failure);
