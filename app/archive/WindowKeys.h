// A key a window answers itself although one of the main window's accelerators, which work in
// every window of the program, uses it too (Ctrl+S, Ctrl+P): with two shortcuts on one key Qt
// finds it ambiguous and neither acts.
#pragma once

#include <QKeySequence>
#include <functional>

class QWidget;

// While `window` (or a control in it) has the keyboard, `key` runs `action` instead of the
// main window's command.
void ClaimKey(QWidget& window, const QKeySequence& key, std::function<void()> action);
