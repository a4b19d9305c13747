// The report command's part: painting the report's text needs the GUI application object,
// though no display.
#include <QGuiApplication>

#include "tools/velta-cli/OnDemandPart.h"

extern "C" int VeltaCliPartMain(int& argc, char** argv, const CommandArgs& args) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const QGuiApplication application(argc, argv);
    return RunReport(args);
}

// The loader looks the entry up by name; this keeps its type in step with the loader's.
[[maybe_unused]] static constexpr PartMain kEntryHasPartType = &VeltaCliPartMain;
