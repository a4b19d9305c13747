// The Chinese texts the program shows (the title of the workbook's save dialog, the open
// dialog's filter and the workbook's default name) are drawn with real glyphs: the font
// configuration finds a font holding every character, so none shows as an empty box.
#include <QGlyphRun>
#include <QTest>
#include <QTextLayout>

#include "TestSupport.h"
#include "acquisition/DataFile.h"
#include "app/CMainFrame.h"
#include "app/CVeltaApp.h"
#include "app/CommandIds.h"

namespace {

// How many characters of `text` neither the font nor any fallback the font configuration
// offers has a glyph for (they would show as empty boxes).
qsizetype MissingGlyphs(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    qsizetype missing = 0;
    for (const QGlyphRun& run : layout.glyphRuns()) missing += run.glyphIndexes().count(0);
    return missing;
}

}  // namespace

class FontTest : public QObject {
    Q_OBJECT

  private slots:
    void chineseTextsHaveGlyphs();
};

void FontTest::chineseTextsHaveGlyphs() {
    TestEnvironment env;
    auto app = StartApp();
    // A sheet to export; the workbook's dialog is cancelled: only the request is wanted.
    const QString readings = env.Path(QStringLiteral("readings.txt"));
    QVERIFY(WriteDataFile(readings.toStdWString(), ReadingFile{}).Saved());
    env.QueueFileAnswer(readings);
    QVERIFY(app->Router().Execute(ID_FILE_OPEN));
    QVERIFY(app->Router().Execute(ID_SAVE_AS_EXCEL));
    QCOMPARE(env.FileRequests().size(), 2);
    const FileDialogRequest& open = env.FileRequests()[0];
    const FileDialogRequest& workbook = env.FileRequests()[1];
    const QStringList texts = {open.filter, workbook.title, workbook.initialName};
    QCOMPARE(texts[0], QStringLiteral("所有文件(*.*)"));
    QCOMPARE(texts[1], QStringLiteral("保存文件"));
    QVERIFY(texts[2].contains(QStringLiteral("年")) && texts[2].contains(QStringLiteral("秒")));
    for (const QString& text : texts) {
        const qsizetype missing = MissingGlyphs(text, app->MainFrame()->font());
        QVERIFY2(
            missing == 0,
            qPrintable(QStringLiteral("%1: %2 characters without a glyph").arg(text).arg(missing)));
    }
}

QTEST_MAIN(FontTest)
#include "FontTest.moc"
