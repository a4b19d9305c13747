/*
 * Looks for the help file beside the program and hands it to the desktop, or to an opener set in
 * its place. The file is checked first, so that a missing file and a missing viewer lead to
 * different messages with different advice.
 */
#include "app/HelpFile.h"

#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <utility>

#include "app/MessageBoxService.h"

namespace {

std::function<bool(const QUrl&)>& CurrentOpener() {
    static std::function<bool(const QUrl&)> opener;
    return opener;
}

bool OpenDocument(const QUrl& url) {
    if (const auto& opener = CurrentOpener()) return opener(url);
    return QDesktopServices::openUrl(url);
}

void ShowHelpProblem(const QString& text, QWidget* owner) {
    MessageBoxService::Show({text, AppTitle(), MessageIcon::Warning, MessageButtons::Ok}, owner);
}

}  // namespace

QString HelpFilePath(const QString& programPath) {
    // Built from the program's folder, not the working directory: "/opt/velta/velta" gives
    // "/opt/velta/Help for LOXAN.chm".
    return QFileInfo(programPath).absoluteDir().filePath(QStringLiteral("Help for LOXAN.chm"));
}

void ShowHelpFile(const QString& programPath, QWidget* owner) {
    qDebug().noquote() << programPath;
    const QString path = HelpFilePath(programPath);
    // isFile() also turns down a folder of that name.
    if (!QFileInfo(path).isFile()) {
        ShowHelpProblem(QStringLiteral("The help file \"%1\" was not found. Reinstall Velta so "
                                       "that the help file is in the program's folder.")
                            .arg(QDir::toNativeSeparators(path)),
                        owner);
        return;
    }
    // False means that the request could not be handed over; true does not prove that the viewer
    // showed the file.
    if (!OpenDocument(QUrl::fromLocalFile(path))) {
        ShowHelpProblem(QStringLiteral("The help file \"%1\" could not be opened: no program to "
                                       "show it is installed. Install a viewer for .chm files "
                                       "(for example xchm) and try again.")
                            .arg(QDir::toNativeSeparators(path)),
                        owner);
    }
}

void SetDocumentOpener(std::function<bool(const QUrl&)> opener) {
    CurrentOpener() = std::move(opener);
}
