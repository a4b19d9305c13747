// The band bar chart of a reading sheet, drawn from the band summary it is handed, in pixels
// from the chart control's top-left corner. It draws beyond the control (x −3 … 152,
// y 0 … 130) and paints no background.
#pragma once

#include "chart/Canvas.h"
#include "sheet/BandSummary.h"

// Percentages above the bars and counts below them.
CanvasFont ChartNumberFont();
// Percent signs; the face is missing on many systems, hence the fallback.
CanvasFont ChartPercentFont();

void DrawBandChart(Canvas& canvas, const BandSummary& summary);
