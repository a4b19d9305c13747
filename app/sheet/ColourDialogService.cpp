#include "app/sheet/ColourDialogService.h"

#include <QColorDialog>
#include <QPointer>
#include <array>
#include <utility>

#include "app/sheet/QtColour.h"
#include "sheet/BandSummary.h"

namespace {

ColourDialogService::Responder& CurrentResponder() {
    static ColourDialogService::Responder responder;
    return responder;
}

// The outermost window: the main window for a sheet, which lives for the whole run.
QWidget* OutermostWindow(QWidget* owner) {
    QWidget* window = owner != nullptr ? owner->window() : nullptr;
    while (window != nullptr && window->parentWidget() != nullptr) {
        window = window->parentWidget()->window();
    }
    return window;
}

// One dialog per band, kept for the run (owned by the main window) so each remembers its
// custom colours and position.
QColorDialog& BandDialog(int band, QWidget* owner) {
    static std::array<QPointer<QColorDialog>, kBandCount> dialogs;
    auto& dialog = dialogs[static_cast<size_t>(band)];
    if (dialog.isNull()) dialog = new QColorDialog(OutermostWindow(owner));
    return *dialog;
}

}  // namespace

std::optional<COLORREF> ColourDialogService::Choose(int band, COLORREF current, QWidget* owner) {
    if (const auto& responder = CurrentResponder()) return responder(band, current);
    if (band < 0 || band >= kBandCount) return std::nullopt;
    QColorDialog& dialog = BandDialog(band, owner);
    dialog.setCurrentColor(ToQColor(current));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return FromQColor(dialog.selectedColor());
}

void ColourDialogService::SetResponder(Responder responder) {
    CurrentResponder() = std::move(responder);
}
