// A colour swatch: an owner-drawn push button showing a rounded rectangle in its face colour
// with the caption centred on it.
#pragma once

#include <QAbstractButton>

#include "sheet/Colour.h"

class CMyButton : public QAbstractButton {
  public:
    explicit CMyButton(QWidget* parent = nullptr);

    COLORREF m_clrFace = MakeColour(243, 243, 243);
    COLORREF m_clrText = kBlack;

    void SetFaceColour(COLORREF colour);
    QSize sizeHint() const override { return {40, 20}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
};
