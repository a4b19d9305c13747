// The open and save file dialogs, behind one seam so that tests can answer them.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QFileDialog;
class QWidget;

struct FileDialogRequest {
    enum class Kind { Open, Save } kind = Kind::Open;
    QString title;
    QString filter;         // the filter as the user sees it, e.g. "(*.txt)"
    QStringList patterns;   // the names it lists, e.g. "*.txt"
    QString initialName;    // proposed file name (save)
    QString defaultSuffix;  // added when the user types none, without the dot
    bool confirmOverwrite = false;
};

class FileDialogService {
  public:
    // The chosen path, or nothing when the user cancelled.
    using Responder = std::function<std::optional<QString>(const FileDialogRequest&)>;

    static std::optional<QString> Ask(const FileDialogRequest& request, QWidget* owner = nullptr);
    // The dialog that Ask shows a person.
    static std::unique_ptr<QFileDialog> Create(const FileDialogRequest& request, QWidget* owner);
    static void SetResponder(Responder responder);
};
