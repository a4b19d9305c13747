/*
 * Writes an export through WriteFileAtomically and turns the outcome into a failure reason for the
 * caller, or nullopt on success.
 */
#include "app/archive/ExportFile.h"

#include <filesystem>

#include "acquisition/AtomicFile.h"
#include "app/MessageBoxService.h"

std::optional<QString> WriteExportFile(const QString& path, std::string_view bytes,
                                       QWidget* owner) {
    const std::filesystem::path target(path.toStdString());
    const AtomicWriteResult result = WriteFileAtomically(target, bytes);
    if (result.status != AtomicWriteStatus::Written) {
        return QString::fromStdWString(FailureReasonText(result));
    }
    // An ownership notice does not make the write a failure: it is shown over owner, and the
    // caller still gets nullopt.
    const std::wstring notice = OwnershipNoticeText(target, result);
    if (!notice.empty()) {
        MessageBoxService::Show(
            {QString::fromStdWString(notice), AppTitle(), MessageIcon::Warning, MessageButtons::Ok},
            owner);
    }
    return std::nullopt;
}
