/*
 * Draws one location's thickness history with four series that share one time axis and one
 * thickness axis. ShowLocation fills the series, picks the projection or the text that replaces
 * it, and passes the extent of what is drawn to SetRanges, which sets the axes and then has the
 * text placed. The text is a plain graphics item outside the series, anchored at m_projectionEnd
 * in chart values, so it is placed again whenever the plot area or the widget's size changes.
 * Colours are kept apart in FollowLook, which runs at construction and on each palette change.
 */
#include "app/archive/TrendChart.h"

#include <QDateTime>
#include <QDateTimeAxis>
#include <QEvent>
#include <QGraphicsSimpleTextItem>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <algorithm>

namespace {

constexpr int kProjectionTextGap = 6;
constexpr double kThicknessMargin = 0.1;  // of the span shown, above and below
constexpr qint64 kMsPerDay = 24LL * 60 * 60 * 1000;

// Milliseconds, as SetRanges hands them to fromMSecsSinceEpoch in UTC; day 1 becomes 86,400,000.
// The 64-bit factor matters: 25 days already overflow 32 bits.
qint64 ChartTime(archive::Date date) { return date.days * kMsPerDay; }

QString IsoText(archive::Date date) { return QString::fromStdString(archive::FormatIsoDate(date)); }

bool IsDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

QPen DashedPen(const QColor& colour) {
    QPen pen(colour);
    pen.setWidth(2);
    pen.setStyle(Qt::DashLine);
    return pen;
}

}  // namespace

TrendChart::TrendChart(QWidget* parent)
    : QWidget(parent),
      m_chart(new QChart),
      m_line(new QLineSeries),
      m_points(new QScatterSeries),
      m_tmin(new QLineSeries),
      m_projection(new QLineSeries),
      m_years(new QDateTimeAxis),
      m_thickness(new QValueAxis) {
    m_line->setName(QStringLiteral("Measurements"));
    m_points->setMarkerSize(8);
    m_tmin->setName(QStringLiteral("t-min"));
    m_projection->setName(QStringLiteral("Projection at the governing rate"));
    m_years->setFormat(QStringLiteral("yyyy"));
    m_years->setTitleText(QStringLiteral("Year"));
    m_chart->addAxis(m_years, Qt::AlignBottom);
    m_chart->addAxis(m_thickness, Qt::AlignLeft);
    // A series can be attached only to an axis when both are in the chart, so the axes go in first
    // and each series is added before it is attached.
    for (QXYSeries* series :
         std::initializer_list<QXYSeries*>{m_line, m_points, m_tmin, m_projection}) {
        m_chart->addSeries(series);
        series->attachAxis(m_years);
        series->attachAxis(m_thickness);
    }
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    // Points and line are one thing to the reader: one legend entry.
    for (QLegendMarker* marker : m_chart->legend()->markers(m_points)) marker->setVisible(false);
    // Must exist before the connection below and before FollowLook and ShowNothing, which all use
    // it without a check.
    m_projectionText = new QGraphicsSimpleTextItem(m_chart);
    connect(m_chart, &QChart::plotAreaChanged, this, [this] { PlaceProjectionText(); });

    m_view = new QChartView(m_chart, this);
    m_view->setRenderHint(QPainter::Antialiasing);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    FollowLook();
    ShowNothing(QStringLiteral("Select a location to see its thickness over the years."));
}

void TrendChart::ShowLocation(const archive::Location& location, archive::Units units,
                              const std::vector<archive::DatedThickness>& history,
                              const archive::LocationRates& rates) {
    const QString unit = QString::fromUtf8(archive::UnitsText(units));
    m_chart->setTitle(QString::fromStdString(location.id));
    m_thickness->setTitleText(QStringLiteral("Thickness (%1)").arg(unit));
    QList<QPointF> points;
    // Starting from t-min keeps its line in view even when every measurement is far above it:
    // t-min 6 with readings 10 and 9 gives 6 to 10.
    double low = location.tmin;
    double high = location.tmin;
    for (const archive::DatedThickness& measurement : history) {
        points << QPointF(ChartTime(measurement.date), measurement.thickness);
        low = std::min(low, measurement.thickness);
        high = std::max(high, measurement.thickness);
    }
    m_line->replace(points);
    m_points->replace(points);

    // The first and last entries serve as the time limits, which relies on the history being in
    // date order.
    qint64 first = history.empty() ? 0 : ChartTime(history.front().date);
    qint64 last = history.empty() ? 0 : ChartTime(history.back().date);
    m_projection->clear();
    m_projectionText->setText({});
    const std::optional<archive::Date> retirement = archive::RetirementDate(rates);
    // A projection is drawn only when t-min is reached after the last measurement. Otherwise the
    // text alone tells why there is no line, and it sits at the right end of the t-min line.
    // Without a last measurement the text stays empty.
    if (rates.last && retirement && *retirement > rates.last->date) {
        const QPointF end(ChartTime(*retirement), location.tmin);
        m_projection->append(QPointF(ChartTime(rates.last->date), rates.last->thickness));
        m_projection->append(end);
        m_projectionEnd = end;
        m_projectionText->setText(QStringLiteral("t-min on %1").arg(IsoText(*retirement)));
        // Stretches the time axis to the retirement date, so that the whole projection is visible.
        last = end.x();
    } else if (rates.last && rates.last->thickness <= location.tmin) {
        m_projectionText->setText(
            QStringLiteral("At or below t-min since %1").arg(IsoText(rates.last->date)));
        m_projectionEnd = QPointF(last, location.tmin);
    } else if (rates.last) {
        m_projectionText->setText(
            archive::GoverningRate(rates)
                ? QStringLiteral("Not thinning: no date for t-min")
                : QStringLiteral("One measurement: no rate and no date for t-min yet"));
        m_projectionEnd = QPointF(last, location.tmin);
    }
    if (first == last) {
        // One date alone gets a year on either side, so the point is not on the axis' edge.
        first -= 365 * kMsPerDay;
        last += 365 * kMsPerDay;
    }
    // Set only now, because first and last may have moved: the line has to span the projection or
    // the widened single date as well.
    m_tmin->replace({QPointF(first, location.tmin), QPointF(last, location.tmin)});
    SetRanges(low, high, first, last);
}

// Empties the series and the text but leaves the axes with their previous ranges.
void TrendChart::ShowNothing(const QString& text) {
    m_chart->setTitle(text);
    for (QXYSeries* series :
         std::initializer_list<QXYSeries*>{m_line, m_points, m_tmin, m_projection}) {
        series->clear();
    }
    m_projectionText->setText({});
}

QString TrendChart::ProjectionText() const { return m_projectionText->text(); }

void TrendChart::SetRanges(double low, double high, qint64 first, qint64 last) {
    // The second term keeps the range from collapsing when all values are equal. For 6 to 10 the
    // margins are 0.4 and 0.5, so 0.5 wins and the range is 5.5 to 10.5 before rounding to nice
    // numbers.
    const double margin = std::max((high - low) * kThicknessMargin, 0.05 * std::max(high, 1.0));
    m_thickness->setRange(std::max(0.0, low - margin), high + margin);
    m_thickness->applyNiceNumbers();
    // A twentieth of the span, but at least 30 days: ten years get about 182 days on either side,
    // one year gets 30.
    const qint64 timeMargin = std::max<qint64>((last - first) / 20, 30 * kMsPerDay);
    m_years->setRange(QDateTime::fromMSecsSinceEpoch(first - timeMargin, Qt::UTC),
                      QDateTime::fromMSecsSinceEpoch(last + timeMargin, Qt::UTC));
    // New ranges move the anchor's pixel position even if the plot area stays the same, in which
    // case plotAreaChanged does not fire.
    PlaceProjectionText();
}

// Beside the projection's end, kept inside the plot area.
void TrendChart::PlaceProjectionText() {
    const QRectF plot = m_chart->plotArea();
    // The series only tells which axes to map with; all four share the same pair.
    const QPointF at = m_chart->mapToPosition(m_projectionEnd, m_tmin);
    const QRectF text = m_projectionText->boundingRect();
    // The text is right-aligned to the anchor. With a plot from 50 to 450, a text 120 wide and the
    // anchor at 100, x would be -20 and is moved to 50.
    const double x = std::clamp(at.x() - text.width(), plot.left(), plot.right() - text.width());
    const double y =
        std::clamp(at.y() + kProjectionTextGap, plot.top(), plot.bottom() - text.height());
    m_projectionText->setPos(x, y);
}

void TrendChart::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) FollowLook();
    QWidget::changeEvent(event);
}

void TrendChart::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PlaceProjectionText();
}

// The chart's theme for the look's lightness, then the windows' own colours over it; the
// theme resets the series' pens, so they are set after it.
void TrendChart::FollowLook() {
    const QPalette& colours = palette();
    const bool dark = IsDark(colours);
    m_chart->setTheme(dark ? QChart::ChartThemeDark : QChart::ChartThemeLight);
    m_chart->setBackgroundBrush(colours.color(QPalette::Base));
    m_chart->setTitleBrush(colours.color(QPalette::Text));
    m_chart->legend()->setLabelColor(colours.color(QPalette::Text));
    for (QAbstractAxis* axis : std::initializer_list<QAbstractAxis*>{m_years, m_thickness}) {
        axis->setLabelsColor(colours.color(QPalette::Text));
        axis->setTitleBrush(colours.color(QPalette::Text));
    }
    // Blue of the chart's own, not the look's highlight: some looks highlight in amber, the
    // projection's colour.
    const QColor measurement = dark ? QColor(110, 170, 255) : QColor(30, 100, 200);
    m_line->setPen(QPen(measurement, 2));
    m_points->setColor(measurement);
    m_points->setBorderColor(measurement);
    m_tmin->setPen(DashedPen(dark ? QColor(255, 110, 110) : QColor(192, 0, 0)));
    m_projection->setPen(DashedPen(dark ? QColor(255, 190, 70) : QColor(168, 96, 0)));
    m_projectionText->setBrush(colours.color(QPalette::Text));
}
