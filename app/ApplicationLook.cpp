#include "app/ApplicationLook.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace {

constexpr int kOffice2007Aqua = 218;

const QString kFusion = QStringLiteral("Fusion");
const QString kClassic = QStringLiteral("Windows");

// The style the platform gave the program before any look was applied.
// Read before the first look changes it (the first description asks for it).
const QString& NativeStyleName() {
    static const QString name = QApplication::style()->name();
    return name;
}

LookDescription Look(QString style, QColor window, QColor button, QColor highlight,
                     bool smartDocking, bool dark = false) {
    return {std::move(style), window, button, highlight, dark, smartDocking};
}

}  // namespace

bool IsOffice2007Colour(int lookId) {
    return lookId >= kOffice2007BlueLook && lookId <= kOffice2007Aqua;
}

LookDescription DescribeLook(int lookId, int office2007Colour) {
    const QString& native = NativeStyleName();
    switch (lookId) {
        case 205:  // Windows 2000: the classic style in its grey
            return Look(kClassic, {212, 208, 200}, {212, 208, 200}, {10, 36, 106}, false);
        case 206:  // Office XP
            return Look(kFusion, {224, 223, 227}, {240, 239, 243}, {106, 140, 203}, false);
        case 207:  // Windows XP: the platform's own style, in XP beige
            return Look(native, {236, 233, 216}, {244, 243, 238}, {49, 106, 197}, false);
        case 208:  // Office 2003
            return Look(kFusion, {196, 218, 250}, {221, 236, 254}, {251, 200, 79}, true);
        case 209:  // Visual Studio 2005
            return Look(kFusion, {238, 236, 226}, {247, 246, 239}, {193, 210, 238}, true);
        case 210:  // Visual Studio 2008
            return Look(kFusion, {233, 236, 250}, {242, 244, 254}, {51, 153, 255}, true);
        case 215:  // Office 2007 blue
            return Look(kFusion, {191, 219, 255}, {227, 239, 255}, {255, 213, 130}, true);
        case 216:  // Office 2007 black: the dark look
            return Look(kFusion, {45, 45, 48}, {62, 62, 66}, {255, 170, 60}, true, true);
        case 217:  // Office 2007 silver
            return Look(kFusion, {208, 212, 221}, {230, 233, 238}, {130, 150, 180}, true);
        case 218:  // Office 2007 aqua
            return Look(kFusion, {196, 226, 228}, {225, 243, 244}, {60, 160, 170}, true);
        case 219:  // Windows 7
            return Look(kFusion, {240, 240, 240}, {221, 233, 245}, {51, 153, 255}, true);
        default:
            return DescribeLook(IsOffice2007Colour(office2007Colour) ? office2007Colour
                                                                     : kOffice2007BlueLook);
    }
}

QPalette LookPalette(const LookDescription& look) {
    QPalette palette(look.button, look.window);
    const QColor text = look.dark ? QColor(235, 235, 235) : QColor(Qt::black);
    const QColor base = look.dark ? look.window.darker(140) : QColor(Qt::white);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, look.dark ? base.lighter(120) : look.window);
    palette.setColor(QPalette::Highlight, look.highlight);
    palette.setColor(QPalette::HighlightedText,
                     look.highlight.lightness() < 140 ? QColor(Qt::white) : QColor(Qt::black));
    palette.setColor(QPalette::ToolTipBase, look.button);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, look.dark ? QColor(150, 150, 150) : Qt::darkGray);
    // Disabled commands must look disabled in every look.
    const QColor disabled = look.dark ? QColor(125, 125, 128) : QColor(128, 128, 128);
    for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
        palette.setColor(QPalette::Disabled, role, disabled);
    }
    return palette;
}

void ApplyLook(const LookDescription& look) {
    if (QApplication::style()->name().compare(look.styleName, Qt::CaseInsensitive) != 0) {
        if (QStyle* style = QStyleFactory::create(look.styleName)) QApplication::setStyle(style);
    }
    QApplication::setPalette(LookPalette(look));
    // The palette reaches the widgets through posted events; deliver them before repainting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::PaletteChange);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible()) window->repaint();
    }
}
