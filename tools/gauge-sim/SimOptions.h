// What gauge-sim was asked to do: where its readings come from, which line it serves and the
// faults it plays.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

enum class ReadingSource { DemoStandard, DemoFull, DataFile };

struct SimFaults {
    std::optional<std::size_t> stopAfterBytes;    // send only the first N bytes of a reply
    std::optional<std::size_t> hangUpAfterBytes;  // send N bytes, then hang up and exit
    std::optional<std::size_t> pauseAfterBytes;   // pause once this many bytes were sent...
    int pauseMs = 0;                              // ...for this long
    bool silent = false;                          // never answer
    std::size_t junkBytes = 0;                    // waiting on the line before any request
};

struct SimOptions {
    ReadingSource source = ReadingSource::DemoStandard;
    std::string dataFile;
    std::string device;  // empty: create a pseudo-terminal
    bool pacing = true;
    bool verbose = false;
    bool help = false;
    bool version = false;
    SimFaults faults;
};

struct ParsedSimOptions {
    SimOptions options;
    std::string error;  // empty when the command line made sense
};

ParsedSimOptions ParseSimOptions(const std::vector<std::string>& args);

extern const char kSimHelp[];
