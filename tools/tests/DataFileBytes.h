// Data files for the end-to-end tests, laid out here independently of the program's writer, so
// that the tests compare its output against the layout itself.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

// Reading texts at some places, keyed by (gauge file 1 … 5, row 0 … 99).
using PlacedReadings = std::map<std::pair<int, int>, std::string>;

// The seven header lines in the file's order: job name, operator, date, comments 1 … 4.
using HeaderLines = std::array<std::string, 7>;

// A data file with the given readings and "(CLR)" everywhere else.
std::string DataFileBytes(const PlacedReadings& readings, const HeaderLines& header = {});

std::string ReadFile(const std::filesystem::path& path);
