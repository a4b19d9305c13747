// A subcommand that needs Qt (the painter of `report`) lives in a part that velta-cli loads only
// when it runs, so the others start without loading Qt at all.
#pragma once

#include "tools/velta-cli/Commands.h"

// The entry every part exports; it builds the Qt application object its command needs from
// argc/argv (which outlive it) and runs the command with `args`.
using PartMain = int (*)(int& argc, char** argv, const CommandArgs& args);
inline constexpr char kPartMainSymbol[] = "VeltaCliPartMain";

// Loads the part `name` (for example "report") from the folder of velta-cli's parts and runs
// its entry; when the part cannot be loaded, says so and returns the failure exit code.
int RunOnDemandPart(const char* name, int& argc, char** argv, const CommandArgs& args);
