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
    if (const auto& responder = CurrentResponder()) return responder(request);
    QFileDialog dialog(owner, request.title, QString(), request.filter);
    const bool save = request.kind == FileDialogRequest::Kind::Save;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.initialName.isEmpty()) dialog.selectFile(request.initialName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

void FileDialogService::SetResponder(Responder responder) {
    CurrentResponder() = std::move(responder);
}
