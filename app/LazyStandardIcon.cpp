/*
 * Wraps a style's icon in an icon engine that fetches it on the first request for painting, a
 * pixmap or a size. Every such request goes through one private accessor, which keeps the icon for
 * later use. Once fetched, the icon does not follow a later change of style.
 */
#include "app/LazyStandardIcon.h"

#include <QApplication>
#include <QIconEngine>
#include <QPointer>
#include <QWidget>

namespace {

class LazyStandardIconEngine final : public QIconEngine {
  public:
    LazyStandardIconEngine(const QWidget* owner, QStyle::StandardPixmap which)
        : owner_(owner), which_(which) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        Icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Icon().pixmap(size, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return Icon().availableSizes(mode, state);
    }
    // Every standard icon of the styles we use has pictures; asking must not make them.
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("LazyStandardIconEngine"); }
    // A copy made after the first use shares the fetched icon; one made earlier fetches its own.
    QIconEngine* clone() const override { return new LazyStandardIconEngine(*this); }

  private:
    const QIcon& Icon() {
        if (icon_.isNull()) {
            // The pointer turns null when the owner is destroyed, so an icon that outlives its
            // widget can still be drawn.
            const QStyle* style = owner_ ? owner_->style() : QApplication::style();
            icon_ = style->standardIcon(which_);
        }
        return icon_;
    }

    QPointer<const QWidget> owner_;
    QStyle::StandardPixmap which_;
    QIcon icon_;
};

}  // namespace

QIcon LazyStandardIcon(const QWidget* owner, QStyle::StandardPixmap which) {
    // The QIcon takes ownership of the engine and deletes it.
    return QIcon(new LazyStandardIconEngine(owner, which));
}
