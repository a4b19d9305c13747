/*
 * Reads the three lock lights by name from the X server, unless a source has been set to answer
 * instead. A light that cannot be read stays unset, which differs from off.
 */
#include "app/KeyboardIndicators.h"

#include <QGuiApplication>
#include <utility>

// Xlib's macros (Bool, None, Status, ...) would clash with Qt's names: it comes last.
#include <X11/XKBlib.h>

namespace {

std::function<KeyboardIndicatorState()>& CurrentSource() {
    static std::function<KeyboardIndicatorState()> source;
    return source;
}

std::optional<bool> NamedIndicator(Display* display, const char* name) {
    // True asks only for an atom that already exists, so an unknown name gives 0 instead of
    // creating one.
    const Atom atom = XInternAtom(display, name, True);
    int on = 0;
    if (atom == 0 || !XkbGetNamedIndicator(display, atom, nullptr, &on, nullptr, nullptr)) {
        return std::nullopt;
    }
    return on != 0;
}

}  // namespace

KeyboardIndicatorState ReadKeyboardIndicators() {
    if (const auto& source = CurrentSource()) return source();
    // The interface is null when Qt runs on a platform other than X11, such as Wayland.
    auto* x11 = qGuiApp == nullptr ? nullptr
                                   : qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->display() == nullptr) return {};
    Display* display = x11->display();
    return {NamedIndicator(display, "Caps Lock"), NamedIndicator(display, "Num Lock"),
            NamedIndicator(display, "Scroll Lock")};
}

void SetKeyboardIndicatorSource(std::function<KeyboardIndicatorState()> source) {
    CurrentSource() = std::move(source);
}
