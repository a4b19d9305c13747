// A location's wall thickness over the years: the measurements as points joined by a line,
// t-min as a horizontal line, and the governing rate's line from the last measurement down to
// t-min with the date it gets there written beside its end. Follows the windows' look.
#pragma once

#include <QWidget>
#include <vector>

#include "archive/LocationRates.h"
#include "archive/Model.h"

class QChart;
class QChartView;
class QDateTimeAxis;
class QGraphicsSimpleTextItem;
class QLineSeries;
class QScatterSeries;
class QValueAxis;

class TrendChart : public QWidget {
  public:
    explicit TrendChart(QWidget* parent = nullptr);

    // `history` holds the location's measurements in date order; `rates` its figures.
    void ShowLocation(const archive::Location& location, archive::Units units,
                      const std::vector<archive::DatedThickness>& history,
                      const archive::LocationRates& rates);
    // An empty chart with `text` in place of the figures (no location chosen, a failure).
    void ShowNothing(const QString& text);

    QChart* Chart() const { return m_chart; }
    QLineSeries* MeasurementLine() const { return m_line; }
    QScatterSeries* MeasurementPoints() const { return m_points; }
    QLineSeries* TminLine() const { return m_tmin; }
    QLineSeries* ProjectionLine() const { return m_projection; }
    // What is written at the projection's end, or why there is none.
    QString ProjectionText() const;
    QDateTimeAxis* YearAxis() const { return m_years; }
    QValueAxis* ThicknessAxis() const { return m_thickness; }

  protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void FollowLook();
    void PlaceProjectionText();
    void SetRanges(double low, double high, qint64 first, qint64 last);

    QChartView* m_view;
    QChart* m_chart;
    QLineSeries* m_line;
    QScatterSeries* m_points;
    QLineSeries* m_tmin;
    QLineSeries* m_projection;
    QDateTimeAxis* m_years;
    QValueAxis* m_thickness;
    QGraphicsSimpleTextItem* m_projectionText;
    QPointF m_projectionEnd;  // where the text goes, in chart values
};
