#include "app/AboutBox.h"

#include <QLabel>
#include <QPushButton>

#include "VeltaVersion.h"
#include "app/sheet/DialogUnits.h"

CAboutDlg::CAboutDlg(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("About"));
    setFont(DialogFont());
    const DialogUnits units(font());
    setFixedSize(units.ToPixels(0, 0, 146, 121).size());
    const struct {
        QString text;
        QRect rect;
    } texts[] = {
        {QStringLiteral("Version: ") + QLatin1String(kVeltaShortVersion),
         units.ToPixels(45, 22, 46, 11)},
        {QStringLiteral("Copyright (C) 2026 Velta"), units.ToPixels(35, 40, 95, 8)},
        {QStringLiteral("https://velta.example.org"), units.ToPixels(25, 59, 107, 11)},
    };
    for (const auto& item : texts) {
        auto* label = new QLabel(item.text, this);
        label->setGeometry(item.rect);
    }
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    ok->setGeometry(units.ToPixels(44, 80, 50, 14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void ShowAboutBox(QWidget* owner) {
    CAboutDlg about(owner);
    about.exec();
}
