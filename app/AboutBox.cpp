#include "app/AboutBox.h"

#include "app/MessageBoxService.h"

void ShowAboutBox(QWidget* owner) {
    MessageBoxService::Show({QStringLiteral("Velta\nVersion: 2.0"), QStringLiteral("About"),
                             MessageIcon::Information, MessageButtons::Ok},
                            owner);
}
