/*
 * Answers a file request either through an installed responder or with a Qt dialog built from the
 * request. Building is separate from asking, so a dialog can be examined without running it.
 */
#include "app/FileDialogService.h"

#include <QFileDialog>
#include <utility>

namespace {

FileDialogService::Responder& CurrentResponder() {
    static FileDialogService::Responder responder;
    return responder;
}

}  // namespace

std::optional<QString> FileDialogService::Ask(const FileDialogRequest& request, QWidget* owner) {
    // A responder's answer is final: no dialog is made, and an empty responder counts as none.
    if (const auto& responder = CurrentResponder()) return responder(request);
    const auto dialog = Create(request, owner);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog->selectedFiles().constFirst();
}

std::unique_ptr<QFileDialog> FileDialogService::Create(const FileDialogRequest& request,
                                                       QWidget* owner) {
    auto dialog = std::make_unique<QFileDialog>(owner, request.title);
    // The filter's own text already shows its pattern; Qt would add the pattern once more.
    dialog->setOption(QFileDialog::HideNameFilterDetails, true);
    // Qt reads the patterns from the last parentheses: filter "(*.txt)" with pattern "*.txt" gives
    // "(*.txt) (*.txt)", and the option above hides the second part.
    dialog->setNameFilter(request.filter + QStringLiteral(" (") + request.patterns.join(' ') +
                          QStringLiteral(")"));
    const bool save = request.kind == FileDialogRequest::Kind::Save;
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving must accept a name that does not exist yet; opening must not.
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog->setOption(QFileDialog::ReadOnly, false);
    dialog->setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    dialog->setDefaultSuffix(request.defaultSuffix);
    if (!request.initialName.isEmpty()) dialog->selectFile(request.initialName);
    return dialog;
}

void FileDialogService::SetResponder(Responder responder) {
    CurrentResponder() = std::move(responder);
}
