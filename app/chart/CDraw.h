// The band chart control of a reading sheet. It paints the band summary it is given (the
// session's, shared by every sheet) from its control's top-left corner and reaches past the
// control's rectangle (lines and bars over x −3 … 152, y 0 … 130, and the texts beyond), so the
// widget covers everything from there to the sheet's right and bottom edges. It paints no
// background of its own, except a light panel under the chart in a dark look: the chart is drawn in
// black, on white text boxes.
#pragma once

#include <QWidget>

#include "sheet/BandSummary.h"

class CDraw : public QWidget {
  public:
    // controlTopLeft: the control's corner in the parent's pixels; the parent has its size.
    CDraw(QWidget* parent, QPoint controlTopLeft, const BandSummary& summary);

    static constexpr int kLeftReach = 3;
    // The least area covered, from 3 pixels left of the control.
    static constexpr int kWidth = 156;
    static constexpr int kHeight = 131;
    // The light panel under the chart in a dark look: the chart and its widest count ("100"
    // under the last bar), with a small margin.
    static constexpr QRect kDarkLookPanel{0, 0, kWidth + 16, kHeight + 3};

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    const BandSummary& m_summary;
};

// Paints the chart once off screen, so that its fonts are found before the first sheet needs
// them: the first lookup of the chart's faces costs several milliseconds.
void PrepareChartFonts();
