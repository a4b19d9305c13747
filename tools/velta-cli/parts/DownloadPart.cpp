// The download command's part: the serial port needs Qt's core application and event loop.
#include <QCoreApplication>

#include "tools/velta-cli/OnDemandPart.h"

extern "C" int VeltaCliPartMain(int& argc, char** argv, const CommandArgs& args) {
    const QCoreApplication application(argc, argv);
    return RunDownload(args);
}

// The loader looks the entry up by name; this keeps its type in step with the loader's.
[[maybe_unused]] static constexpr PartMain kEntryHasPartType = &VeltaCliPartMain;
