// The subcommands of velta-cli. Each takes the arguments after its name and returns the
// process exit code; main.cpp lists them in its table.
#pragma once

#include <string>
#include <vector>

using CommandArgs = std::vector<std::string>;

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

int RunDownload(const CommandArgs& args);
int RunShow(const CommandArgs& args);
int RunExport(const CommandArgs& args);
int RunReport(const CommandArgs& args);
int RunArchive(const CommandArgs& args);
