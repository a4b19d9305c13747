#include "app/sheet/CMyButton.h"

#include <QMouseEvent>
#include <QPainter>

#include "report/qt/QPainterCanvas.h"

CMyButton::CMyButton(QWidget* parent) : QAbstractButton(parent) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

void CMyButton::SetFaceColour(COLORREF colour) {
    m_clrFace = colour;
    update();
}

void CMyButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QString caption = text();
    const QSize extent = fontMetrics().size(Qt::TextSingleLine, caption);
    const ButtonDrawing drawing = LayOutButton(
        {0, 0, width(), height()}, caption.toStdWString(), caption.isEmpty() ? 0 : extent.width(),
        caption.isEmpty() ? 0 : extent.height(), m_clrFace, m_clrText);
    QPainterCanvas canvas(painter);
    canvas.SelectBrush(drawing.faceColour);
    canvas.DrawRoundRect({drawing.face.left, drawing.face.top},
                         {drawing.face.right, drawing.face.bottom}, drawing.cornerWidth,
                         drawing.cornerHeight);
    canvas.SetTextColour(drawing.textColour);
    canvas.SetTextBackground(TextBackground::Transparent);
    canvas.DrawText({drawing.captionTopLeft.x, drawing.captionTopLeft.y}, drawing.caption);
}

void CMyButton::mouseMoveEvent(QMouseEvent* event) {
    QAbstractButton::mouseMoveEvent(event);
    const bool inside = rect().contains(event->position().toPoint());
    switch (m_hover.OnMouseMove(inside, mouseGrabber() == this)) {
        case ButtonHoverState::CaptureChange::Take:
            grabMouse();
            break;
        case ButtonHoverState::CaptureChange::Release:
            releaseMouse();
            break;
        case ButtonHoverState::CaptureChange::None:
            break;
    }
}

void CMyButton::mousePressEvent(QMouseEvent* event) {
    m_hover.OnButtonDown();
    if (!hasFocus()) setFocus();
    QAbstractButton::mousePressEvent(event);
}

// As a push button does, the mouse is given back before the click is reported: the click may
// open a modal dialog, which a mouse held here would leave dead to the mouse.
void CMyButton::mouseReleaseEvent(QMouseEvent* event) {
    m_hover.OnButtonUp();
    if (!hasFocus()) setFocus();
    GiveUpMouse();
    QAbstractButton::mouseReleaseEvent(event);
}

// A modal window now blocks this one (a dialog opened by the keyboard, a message box): it gets
// the mouse. The next move over the swatch once it is gone takes the mouse again.
bool CMyButton::event(QEvent* event) {
    if (event->type() == QEvent::WindowBlocked) GiveUpMouse();
    return QAbstractButton::event(event);
}

void CMyButton::GiveUpMouse() {
    if (mouseGrabber() == this) releaseMouse();
}
