/*
 * Gets a shared archive's password from a masked input dialog, or from a responder when one is
 * installed; the responder's answer is then returned as it is and no dialog opens.
 */
#include "app/archive/ArchivePassword.h"

#include <QInputDialog>
#include <QLineEdit>

#include "app/MessageBoxService.h"
#include "app/archive/ArchiveWorker.h"

namespace {

ArchivePasswordResponder& Responder() {
    static ArchivePasswordResponder responder;
    return responder;
}

}  // namespace

std::optional<std::string> AskArchivePassword(QWidget* parent, const QString& archive) {
    if (Responder()) return Responder()(archive);
    bool accepted = false;
    const QString password = QInputDialog::getText(
        parent, AppTitle(),
        QStringLiteral("The shared archive %1 wants a password.\n&Password (kept until Velta "
                       "ends, never stored):")
            .arg(archive),
        QLineEdit::Password, QString(), &accepted);
    // Only cancelling gives nullopt: a password left empty but accepted still counts as an answer.
    if (!accepted) return std::nullopt;
    return password.toStdString();
}

void SetArchivePasswordResponder(ArchivePasswordResponder responder) {
    Responder() = std::move(responder);
}

bool WantsPassword(const ArchiveFailure& failure) {
    return failure.kind == archive::ArchiveError::Kind::NeedsPassword;
}
