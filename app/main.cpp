#include <QApplication>
#include <cstdio>

#include "app/CVeltaApp.h"
#include "app/CommandLine.h"

namespace {

constexpr int kExitUsage = 2;

QStringList ArgumentList(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

void Print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
}

}  // namespace

int main(int argc, char* argv[]) {
    // Help and version are answered without a display, so they work on any terminal.
    const CommandLine early = ParseCommandLine(ArgumentList(argc, argv));
    if (early.request == CommandLine::Request::Help ||
        early.request == CommandLine::Request::Version) {
        const QCoreApplication terminal(argc, argv);
        const bool help = early.request == CommandLine::Request::Help;
        Print(stdout, help ? CommandLineHelp() : CommandLineVersion());
        return 0;
    }
    QApplication application(argc, argv);
    // Desktops that match windows to their entry by name find Velta.desktop and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("Velta"));
    const CommandLine commandLine = ParseCommandLine(QApplication::arguments());
    if (commandLine.request == CommandLine::Request::Error) {
        Print(stderr, QStringLiteral("Velta: %1 (see Velta --help)\n").arg(commandLine.error));
        return kExitUsage;
    }
    CVeltaApp velta;
    if (!velta.InitInstance()) return 1;
    if (!commandLine.dataFile.isEmpty()) velta.OpenDataFile(commandLine.dataFile);
    return QApplication::exec();
}
