/*
 * Turns the argument list into one request: help, version, an error or a normal start with at most
 * one data file. Each call builds its own parser from the same option definitions, so the help
 * text lists the very options that parsing accepts. Nothing is printed here; the caller gets texts
 * and a request to act on.
 */
#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include "VeltaVersion.h"

namespace {

const QString kProgramName = QStringLiteral("Velta");

class VeltaParser {
  public:
    // Not Qt's own help option: it would also offer --help-all with Qt's options, which only
    // the application object reads, after help has been answered.
    VeltaParser()
        : m_help({QStringLiteral("h"), QStringLiteral("help")},
                 QStringLiteral("Displays this help.")),
          m_version({QStringLiteral("v"), QStringLiteral("version")},
                    QStringLiteral("Displays the version.")) {
        m_parser.addOption(m_help);
        m_parser.addOption(m_version);
        m_parser.setApplicationDescription(QStringLiteral(
            "Downloads the readings of a hand-held thickness gauge over a serial line and shows\n"
            "them in reading sheets with statistics and colour bands; saves them as data files,\n"
            "exports them to Excel workbooks and prints them as a three-page report."));
        m_parser.addPositionalArgument(QStringLiteral("file"),
                                       QStringLiteral("A data file to open in a reading sheet."),
                                       QStringLiteral("[FILE]"));
    }

    QCommandLineParser& Parser() { return m_parser; }
    bool AsksForHelp() const { return m_parser.isSet(m_help); }
    bool AsksForVersion() const { return m_parser.isSet(m_version); }

  private:
    QCommandLineParser m_parser;
    QCommandLineOption m_help;
    QCommandLineOption m_version;
};

}  // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
    VeltaParser velta;
    // Unlike process(), parse() neither prints nor exits on a bad option; it returns false and
    // keeps the error text.
    const bool parsed = velta.Parser().parse(arguments);
    // Asked before the parse result is looked at, because options that were recognised stay set
    // even when another one was unknown: "--help --bogus" still gives Help, not Error.
    if (velta.AsksForHelp()) return {CommandLine::Request::Help, {}, {}};
    if (velta.AsksForVersion()) return {CommandLine::Request::Version, {}, {}};
    if (!parsed) return {CommandLine::Request::Error, {}, velta.Parser().errorText()};
    const QStringList files = velta.Parser().positionalArguments();
    if (files.size() > 1) {
        return {CommandLine::Request::Error,
                {},
                QStringLiteral("give one data file at most; %1 were given").arg(files.size())};
    }
    // Without a positional argument value(0) gives an empty string, which stands for no file.
    return {CommandLine::Request::Start, files.value(0), {}};
}

QString CommandLineHelp() {
    VeltaParser velta;
    // The usage line names the program, not the path it was started from.
    QString text = velta.Parser().helpText();
    const QString startedAs = QCoreApplication::arguments().value(0);
    if (!startedAs.isEmpty() && text.startsWith(QStringLiteral("Usage: ") + startedAs)) {
        // Position 7 is just past "Usage: ". Started as "/opt/bin/velta", 14 characters, the text
        // loses characters 7 to 20 and begins "Usage: Velta". The check above makes sure that the
        // path really stands there before it is cut out.
        text.replace(7, startedAs.size(), kProgramName);
    }
    return text;
}

QString CommandLineVersion() {
    return kProgramName + QLatin1Char(' ') + QLatin1String(kVeltaVersion) + QLatin1Char('\n');
}
