// The open and save file dialogs, behind one seam so that tests can answer them.
#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

struct FileDialogRequest {
    enum class Kind { Open, Save } kind = Kind::Open;
    QString title;
    QString filter;         // Qt filter text, e.g. "(*.txt) (*.txt)"
    QString initialName;    // proposed file name (save)
    QString defaultSuffix;  // added when the user types none, without the dot
    bool confirmOverwrite = false;
};

class FileDialogService {
  public:
    // The chosen path, or nothing when the user cancelled.
    using Responder = std::function<std::optional<QString>(const FileDialogRequest&)>;

    static std::optional<QString> Ask(const FileDialogRequest& request, QWidget* owner = nullptr);
    static void SetResponder(Responder responder);
};
