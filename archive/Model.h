// What the archive holds: jobs with their locations, and surveys with their readings. Texts are
// UTF-8. Thicknesses and rates are in the job's units.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/Date.h"

namespace archive {

inline constexpr int kGaugeFiles = 5;
inline constexpr int kGaugeRows = 100;

enum class Units { Millimetres, Inches };

// "mm" or "in", as the command line and the files write them.
std::string_view UnitsText(Units units);
std::optional<Units> ParseUnits(std::string_view text);

// A place in the gauge's memory: file 1 … 5, row 1 … 100.
struct Slot {
    int file = 1;
    int row = 1;

    auto operator<=>(const Slot&) const = default;
};

// A thickness measurement location (TML/CML) of a job.
struct Location {
    std::string id;  // e.g. "TML-017"
    Slot slot;
    double nominal = 0;
    double tmin = 0;  // retirement thickness
    std::string description;

    bool operator==(const Location&) const = default;
};

struct Job {
    std::string name;
    Units units = Units::Millimetres;
    std::vector<Location> locations;

    bool operator==(const Job&) const = default;
};

// One slot's reading in a survey: the text as the data file held it and, when that text is a
// number greater than 0, the measurement.
struct Reading {
    Slot slot;
    std::string text;
    std::optional<double> thickness;

    bool operator==(const Reading&) const = default;
};

// The measurement a reading text stands for: the whole text (spaces around it aside) is a
// decimal number greater than 0. "(CLR)", "", "0" and junk are no measurement.
std::optional<double> MeasurementOf(std::string_view text);

// The seven header texts of the data file a survey came from.
struct SurveyHeader {
    std::string jobName;
    std::string date;
    std::string operatorName;
    std::vector<std::string> comments;  // four, as the data file holds them

    bool operator==(const SurveyHeader&) const = default;
};

using SurveyId = std::int64_t;

// One set of readings of a job on a date. Slots that held "(CLR)" are not stored.
struct Survey {
    SurveyId id = 0;  // given by the archive
    std::string job;
    Date date;
    std::string operatorName;
    SurveyHeader header;
    std::vector<Reading> readings;
    // The data file's own bytes, kept only when the file is not in the form the program
    // writes (an older byte-per-character file, say), so it can still be given back exactly.
    std::optional<std::string> exactFile;

    bool operator==(const Survey&) const = default;
};

// The readings of the survey that are measurements, as SurveySummary counts them.
int MeasurementCount(const Survey& survey);

struct SurveySummary {
    SurveyId id = 0;
    std::string job;
    Date date;
    std::string operatorName;
    int readings = 0;  // readings that are measurements

    bool operator==(const SurveySummary&) const = default;
};

// One measurement of one location, as the figures and the export read them.
struct LocationMeasurement {
    std::string location;  // the location's id
    Date date;
    std::string text;  // the reading as stored
    double thickness = 0;
    std::string operatorName;
};

}  // namespace archive
