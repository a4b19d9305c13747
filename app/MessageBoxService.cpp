/*
 * Translates a message request into a Qt message box and the pressed button back into a result, so
 * callers need no Qt button values. An installed responder takes the place of the box and receives
 * the request unchanged. The three conversions belong together: a new kind of button needs a case
 * both on the way in and on the way back.
 */
#include "app/MessageBoxService.h"

#include <QMessageBox>
#include <QPushButton>
#include <utility>

namespace {

MessageBoxService::Responder& CurrentResponder() {
    // One responder for the whole process, made on first use; setting an empty one brings the real
    // boxes back.
    static MessageBoxService::Responder responder;
    return responder;
}

QMessageBox::Icon ToQtIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Stop:
            return QMessageBox::Critical;
        case MessageIcon::Question:
            return QMessageBox::Question;
        case MessageIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons ToQtButtons(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::OkCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case MessageButtons::YesNo:
            return QMessageBox::Yes | QMessageBox::No;
        case MessageButtons::SaveDiscardCancel:
            return QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel;
        case MessageButtons::Ok:
            break;
    }
    return QMessageBox::Ok;
}

MessageResult FromQtButton(int button) {
    switch (button) {
        case QMessageBox::Cancel:
            return MessageResult::Cancel;
        case QMessageBox::Yes:
            return MessageResult::Yes;
        case QMessageBox::No:
            return MessageResult::No;
        case QMessageBox::Save:
            return MessageResult::Save;
        case QMessageBox::Discard:
            return MessageResult::Discard;
        // Ok is also the answer for a button value not listed above, so a button added without its
        // own case would be reported as Ok.
        default:
            return MessageResult::Ok;
    }
}

// Alt+S and Alt+D answer without the mouse; Return saves, Escape cancels.
void GiveKeysToSaveQuestion(QMessageBox& box) {
    // button() gives null for a button the box does not have, so this may run only on a box built
    // with Save, Discard and Cancel.
    box.button(QMessageBox::Save)->setText(QStringLiteral("&Save"));
    box.button(QMessageBox::Discard)->setText(QStringLiteral("&Discard"));
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
}

}  // namespace

MessageResult MessageBoxService::Show(const MessageRequest& request, QWidget* owner) {
    if (const auto& responder = CurrentResponder()) return responder(request);
    QMessageBox box(ToQtIcon(request.icon), request.caption, request.text,
                    ToQtButtons(request.buttons), owner);
    if (request.buttons == MessageButtons::SaveDiscardCancel) GiveKeysToSaveQuestion(box);
    // exec() waits for the answer and returns the pressed button's value. Closing a box that has
    // only Ok also counts as Ok.
    return FromQtButton(box.exec());
}

void MessageBoxService::SetResponder(Responder responder) {
    CurrentResponder() = std::move(responder);
}

QString AppTitle() { return QStringLiteral("Velta"); }
