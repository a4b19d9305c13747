// Velta's command line: help and version before anything else, one optional data file, and a
// clear error for anything it does not understand.
#include <QTest>

#include "app/CommandLine.h"

// Checks how the command line is parsed and what the help and version texts begin with.
// requests_data fills a table, and QTest runs requests once for each of its rows: the arguments go
// in, and the kind of request, the data file and the error text are compared with the row. The
// help and version texts have a test of their own. The declaration here lets the request enum be
// stored in a table column, which works through QVariant.
Q_DECLARE_METATYPE(CommandLine::Request)

class CommandLineTest : public QObject {
    Q_OBJECT

  private slots:
    void requests_data();
    void requests();
    void helpNamesTheProgramAndItsFile();
};

void CommandLineTest::requests_data() {
    // The names and types here must match the QFETCH lines in requests, and each row gives its
    // values in this order. An empty last value means that no error is expected.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<CommandLine::Request>("request");
    QTest::addColumn<QString>("dataFile");
    QTest::addColumn<QString>("errorPart");
    using R = CommandLine::Request;
    QTest::newRow("nothing") << QStringList{} << R::Start << QString() << QString();
    QTest::newRow("a data file") << QStringList{"job 1.txt"} << R::Start << "job 1.txt"
                                 << QString();
    QTest::newRow("--help") << QStringList{"--help"} << R::Help << QString() << QString();
    QTest::newRow("-h") << QStringList{"-h"} << R::Help << QString() << QString();
    QTest::newRow("--version") << QStringList{"--version"} << R::Version << QString() << QString();
    // Before the application object has taken its own options, they look unknown here.
    QTest::newRow("version after a Qt option") << QStringList{"-platform", "offscreen", "--version"}
                                               << R::Version << QString() << QString();
    // Only a part of the message is given, so its wording can change as long as it names the
    // option.
    QTest::newRow("unknown option") << QStringList{"--colour"} << R::Error << QString() << "colour";
    // On an error the data file must stay empty; neither of the two names is kept.
    QTest::newRow("two files") << QStringList{"a.txt", "b.txt"} << R::Error << QString()
                               << "one data file at most";
}

void CommandLineTest::requests() {
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Request, request);
    QFETCH(QString, dataFile);
    QFETCH(QString, errorPart);
    // The parser expects the program's path first, as in QCoreApplication::arguments(). The row
    // with two files thus passes three strings.
    arguments.prepend(QStringLiteral("/usr/bin/Velta"));
    const CommandLine parsed = ParseCommandLine(arguments);
    QCOMPARE(parsed.request, request);
    QCOMPARE(parsed.dataFile, dataFile);
    // Without the first branch, rows that expect no error would accept any, since every string
    // contains the empty one.
    QVERIFY2(errorPart.isEmpty() ? parsed.error.isEmpty() : parsed.error.contains(errorPart),
             qPrintable(parsed.error));
}

void CommandLineTest::helpNamesTheProgramAndItsFile() {
    const QString help = CommandLineHelp();
    QVERIFY2(help.startsWith(QStringLiteral("Usage: Velta [options] [FILE]\n")), qPrintable(help));
    QVERIFY(help.contains(QStringLiteral("--version")));
    // Only the name and the space after it are fixed, so a new version number does not break the
    // test.
    QVERIFY(CommandLineVersion().startsWith(QStringLiteral("Velta ")));
}

QTEST_MAIN(CommandLineTest)
#include "CommandLineTest.moc"
