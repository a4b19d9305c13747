/*
 * Checks the report's Qt drawing by painting into in-memory images and reading pixels back, and
 * the PDF writer by what it leaves in a temporary folder. The image tests start from a white
 * image, so whatever is not white was drawn. Each of them paints inside an inner block, so that
 * the painter has finished before the pixels are examined. The global environment keeps a
 * QGuiApplication alive around all tests, because drawing text in Qt needs one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QTemporaryDir>

#include "acquisition/SharedState.h"
#include "chart/BandChart.h"
#include "report/ReportPage.h"
#include "report/qt/QPainterCanvas.h"
#include "report/qt/ReportPainting.h"
#include "sheet/BandSummary.h"

namespace {

constexpr int kPrinterDpi = 1200;
constexpr double kInchesPerMetre = 39.3700787;

QImage WhiteImage(int width, int height, int dotsPerInch) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    // Qt stores an image's resolution per metre, so the value is converted and rounded to the
    // nearest whole dot: 1200 dpi gives 47244 and 96 dpi gives 3780.
    const int dotsPerMetre = static_cast<int>(dotsPerInch * kInchesPerMetre + 0.5);
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    return image;
}

// Smallest rectangle holding every pixel that is not white.
QRect InkBounds(const QImage& image) {
    // Starts as a null rectangle, which a union ignores, so the first inked pixel sets the bounds
    // alone. An image without ink returns it unchanged, and isValid() is then false.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != qRgb(255, 255, 255)) bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // QGuiApplication keeps a reference to argc and uses argv for its whole life, so these
        // must be static rather than locals of SetUp.
        static int argc = 1;
        static char name[] = "report_qt_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QGuiApplication>(argc, argv);
    }
    // Destroys the application when the tests are over, while the program is still inside main,
    // rather than leaving it to static destruction.
    void TearDown() override { m_app.reset(); }

  private:
    std::unique_ptr<QGuiApplication> m_app;
};
// Registration happens during static initialisation, before the tests run. GoogleTest takes
// ownership of the environment, so nothing here deletes it.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

TEST(ReportUnitScaleTest, IsExactlyDotsPerInchOverNinetySix) {
    EXPECT_DOUBLE_EQ(ReportUnitScale(1200), 12.5);
    EXPECT_DOUBLE_EQ(ReportUnitScale(600), 6.25);
    EXPECT_DOUBLE_EQ(ReportUnitScale(96), 1.0);
    // 300 / 96 is 3.125, and 3.125 × 800 is exactly 2500, so a page width converts without
    // rounding.
    EXPECT_DOUBLE_EQ(ReportUnitScale(300) * 800, 2500.0);
}

// On a painter scaled to report units on a 1200 dpi device the heading must keep its size in
// report units; a point-size font would come out about ten times too large.
TEST(QPainterCanvasTest, ReportFontKeepsItsSizeInReportUnitsOnAPrinterResolution) {
    // At 12.5 dots per unit the image is 96 × 48 report units, which leaves room for the text at
    // (10, 10).
    QImage image = WhiteImage(1200, 600, kPrinterDpi);
    {
        QPainter painter(&image);
        painter.scale(ReportUnitScale(kPrinterDpi), ReportUnitScale(kPrinterDpi));
        QPainterCanvas canvas(painter);
        canvas.SelectFont(ReportFont());
        canvas.DrawText({10, 10}, L"FILE0");
    }
    const QRect ink = InkBounds(image);
    ASSERT_TRUE(ink.isValid());
    // The ink is measured in device dots and divided by the scale, so the limits below read in
    // report units: 30 to 40 units are 375 to 500 dots.
    const double widthInUnits = ink.width() / ReportUnitScale(kPrinterDpi);
    const double heightInUnits = ink.height() / ReportUnitScale(kPrinterDpi);
    EXPECT_GT(widthInUnits, 30.0);
    EXPECT_LT(widthInUnits, 40.0) << "\"FILE0\" must end before the digit 38 units on";
    EXPECT_LT(heightInUnits, 22.0) << "text must fit a 22-unit row";
    EXPECT_GE(ink.top() / ReportUnitScale(kPrinterDpi), 10.0) << "text is placed by its top";
}

TEST(QPainterCanvasTest, ChartBarsFillTheirAreaWithoutOvershoot) {
    BandSummary summary;
    // All 11 readings sit in band 1, which also holds the maximum count, so that bar has its full
    // height and the other bands are empty.
    summary.g_nBandCount = {0, 11, 0, 0, 0, 0};
    summary.g_nBandPercent = {0, 100, 0, 0, 0, 0};
    summary.g_clrBand[1] = MakeColour(102, 153, 204);
    summary.g_nBandCountMax = 11;
    QImage image = WhiteImage(170, 140, 96);
    {
        QPainter painter(&image);
        painter.translate(5, 0);  // the chart starts at x −3
        QPainterCanvas canvas(painter);
        DrawBandChart(canvas, summary);
    }
    // Adds the same 5 pixels as the translation above, so the checks can use chart coordinates;
    // chart x 34 is image x 39.
    const auto at = [&](int x, int y) { return QColor(image.pixel(x + 5, y)); };
    EXPECT_EQ(at(34, 60), QColor(102, 153, 204)) << "bar interior";
    EXPECT_EQ(at(24, 60), QColor(Qt::black)) << "bar outline";
    EXPECT_EQ(at(34, 15), QColor(Qt::black)) << "the bar's top edge";
    EXPECT_EQ(at(34, 114), QColor(Qt::black)) << "base line";
}

// Rectangles cover their first corner up to, not including, the second, as the layouts
// assume; rounded ones leave their corners unpainted.
TEST(QPainterCanvasTest, RoundRectCoversItsAreaWithRoundedCorners) {
    QImage image = WhiteImage(40, 20, 96);
    {
        QPainter painter(&image);
        QPainterCanvas canvas(painter);
        canvas.SelectBrush(MakeColour(210, 0, 0));
        // With the second corner excluded, the last painted column is 25 and the last row 13. The
        // checks below take the pixels on both sides of that edge.
        canvas.DrawRoundRect({0, 0}, {26, 14}, 5, 5);
    }
    const auto at = [&](int x, int y) { return QColor(image.pixel(x, y)); };
    EXPECT_EQ(at(13, 7), QColor(210, 0, 0)) << "face";
    EXPECT_EQ(at(13, 0), QColor(Qt::black)) << "top outline";
    EXPECT_EQ(at(25, 7), QColor(Qt::black)) << "right outline";
    EXPECT_EQ(at(26, 7), QColor(Qt::white)) << "past the right edge";
    EXPECT_EQ(at(13, 14), QColor(Qt::white)) << "past the bottom edge";
    EXPECT_EQ(at(0, 0), QColor(Qt::white)) << "rounded corner";
}

// Texts are drawn after the table. Where a text's cell overlaps a line (the faces that stand
// in for Arial can have cells over 20 units high), the line may be overdrawn by glyphs but
// never erased to white by a text background.
TEST(QPainterCanvasTest, ReportTextsNeverEraseTableLines) {
    ReportContents contents;
    // Every cell gets text, so each grid line has a neighbour that could damage it; the first file
    // gets a wide number in place of the cleared mark.
    for (auto& file : contents.readings) file.fill(L"(CLR)");
    contents.readings[0].fill(L"888.88");
    QImage image = WhiteImage(700, 1010, 96);
    {
        QPainter painter(&image);
        PaintReportPage(painter, 1, 96, contents);
    }
    const QRgb white = qRgb(255, 255, 255);
    // Rows are 22 units apart, so this visits y 250, 272 and so on up to 976. The assertion only
    // demands a pixel that is not white, which lets glyphs cross a line.
    for (int y = 250; y <= 1000 - 22; y += 22) {
        for (int x = 151; x < 650; ++x) {
            ASSERT_NE(image.pixel(x, y), white) << "grid line at y " << y << " erased at x " << x;
        }
    }
    for (int x = 101; x < 650; ++x) {
        ASSERT_NE(image.pixel(x, 230), white) << "heading row's bottom edge erased at x " << x;
    }
}

TEST(WriteReportPdfTest, WritesAPdfAndLeavesNoTemporaryFile) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString good = folder.filePath(QStringLiteral("report.pdf"));
    ASSERT_EQ(WriteReportPdf(good, ReportContents{}), std::nullopt);
    QFile written(good);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // A PDF file begins with these five bytes, so this shows that a document was written and not
    // just an empty file.
    EXPECT_TRUE(written.read(5) == "%PDF-");
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("report.pdf")})
        << "no temporary file may stay behind";
}

// A rename over a named pipe (or a device such as /dev/full) would replace it with a plain
// file; such a target must be refused and left as it is.
TEST(WriteReportPdfTest, FailuresNameThePathAndLeaveTheTargetAsItWas) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString pipe = folder.filePath(QStringLiteral("pipe.pdf"));
    // The pipe has no reader, so code that simply opened it for writing would block here instead
    // of failing.
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("a-folder")));
    // The reasons are the texts expected inside the message: the first two are the system's own
    // error wording, the last is the refusal of a target that is not a regular file.
    struct Case {
        QString target;
        QString reason;
    };
    const Case cases[] = {
        {folder.filePath(QStringLiteral("missing/report.pdf")),
         QStringLiteral("No such file or directory")},
        {folder.filePath(QStringLiteral("a-folder")), QStringLiteral("Is a directory")},
        {pipe, QStringLiteral("not a regular file")},
    };
    for (const Case& c : cases) {
        const auto error = WriteReportPdf(c.target, ReportContents{});
        ASSERT_TRUE(error.has_value()) << c.target.toStdString();
        EXPECT_TRUE(error->contains(c.target)) << error->toStdString();
        EXPECT_TRUE(error->contains(c.reason)) << error->toStdString();
    }
    // The missing folder must not have been created on the way, nor the existing folder replaced
    // by a file.
    EXPECT_FALSE(QFileInfo::exists(cases[0].target));
    EXPECT_TRUE(QFileInfo(cases[1].target).isDir());
    // The keyword struct is needed, because the function stat hides the type of the same name.
    struct stat status {};
    ASSERT_EQ(stat(QFile::encodeName(pipe).constData(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode)) << "the pipe was replaced";
    // Qt lists pipes only when System is asked for, and without the Dirs flag a-folder stays out,
    // so the pipe must be the single name.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::System),
              QStringList{QStringLiteral("pipe.pdf")})
        << "no temporary file may stay behind";
}

}  // namespace
