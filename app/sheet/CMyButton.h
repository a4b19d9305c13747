// A colour swatch: an owner-drawn push button showing a rounded rectangle in its face colour
// with the caption centred on it. It takes the mouse while the cursor is over it, so that it
// learns when the cursor leaves, and gives it back before a click is reported and whenever a
// modal window blocks its own: the dialog opened meanwhile must get the mouse.
#pragma once

#include <QAbstractButton>

#include "sheet/ColourButton.h"

class CMyButton : public QAbstractButton {
  public:
    explicit CMyButton(QWidget* parent = nullptr);

    COLORREF m_clrFace = kButtonDefaultFace;
    COLORREF m_clrText = kBlack;

    void SetFaceColour(COLORREF colour);
    bool Hover() const { return m_hover.Hover(); }
    bool Tracking() const { return m_hover.Tracking(); }
    QSize sizeHint() const override { return {40, 20}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void GiveUpMouse();

    ButtonHoverState m_hover;
};
