#include "app/archive/WindowKeys.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

namespace {

// Before a key becomes a shortcut, Qt asks the control with the focus and then its parents
// (ShortcutOverride); a window that accepts it gets the key as an ordinary key press.
class KeyClaim : public QObject {
  public:
    KeyClaim(QWidget& window, const QKeySequence& key, std::function<void()> action)
        : QObject(&window), m_key(key), m_action(std::move(action)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool override = event->type() == QEvent::ShortcutOverride;
        if (!override && event->type() != QEvent::KeyPress) {
            return QObject::eventFilter(watched, event);
        }
        auto* key = static_cast<QKeyEvent*>(event);
        if (QKeySequence(key->keyCombination()) != m_key) return false;
        event->accept();
        if (!override) m_action();
        return true;
    }

  private:
    QKeySequence m_key;
    std::function<void()> m_action;
};

}  // namespace

void ClaimKey(QWidget& window, const QKeySequence& key, std::function<void()> action) {
    window.installEventFilter(new KeyClaim(window, key, std::move(action)));
}
