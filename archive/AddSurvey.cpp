#include "archive/AddSurvey.h"

#include <fstream>
#include <set>

#include "acquisition/DataFile.h"
#include "acquisition/TextEncoding.h"
#include "archive/SurveyDataFile.h"

namespace archive {

namespace {

using Kind = ArchiveError::Kind;

// The data file's bytes, refused in the reader's own words when it is no whole data file.
std::string ReadWholeDataFile(const std::string& path) {
    const LoadResult checked = ReadDataFile(std::filesystem::path(path));
    if (!checked.Usable()) throw ArchiveError(Kind::Refused, EncodeUtf8(checked.message));
    if (checked.status == LoadStatus::Incomplete) {
        throw ArchiveError(Kind::Refused, EncodeUtf8(checked.message) +
                                              " Not stored: download or save the file again.");
    }
    // Read again as bytes: the survey keeps exactly what the file holds.
    std::ifstream in(path, std::ios::binary);
    std::string bytes(kMaxDataFileBytes + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (ParseDataFile(bytes).status != LoadStatus::Loaded) {
        throw ArchiveError(Kind::Refused,
                           "the data file " + path + " changed while it was read; add it again");
    }
    return bytes;
}

Job RequireLocations(Archive& archive, const std::string& name) {
    std::optional<Job> job = archive.FindJob(name);
    if (!job || job->locations.empty()) {
        throw ArchiveError(Kind::Refused,
                           "the job \"" + name +
                               "\" has no locations; define them first with velta-cli archive "
                               "locations \"" +
                               name + "\" --import LOCATIONS.csv --units mm|in");
    }
    return *job;
}

void CheckUnits(const Job& job, const std::optional<Units>& units) {
    if (units && *units != job.units) {
        throw ArchiveError(Kind::Refused,
                           "the job \"" + job.name + "\" is kept in " +
                               std::string(UnitsText(job.units)) + ", not " +
                               std::string(UnitsText(*units)) +
                               "; give the readings in the job's units or define its "
                               "locations again with --units");
    }
}

void ClearSameDate(Archive& archive, const AddRequest& request, const std::string& job) {
    const std::optional<SurveyId> existing = archive.FindSurvey(job, request.date);
    if (!existing) return;
    if (!request.replace) {
        throw ArchiveError(Kind::Refused, "the job \"" + job + "\" already has survey " +
                                              std::to_string(*existing) + " on " +
                                              FormatIsoDate(request.date) +
                                              "; give --replace to replace it");
    }
    archive.DeleteSurvey(*existing);
}

int LocationsMeasured(const Job& job, const Survey& survey) {
    std::set<Slot> measured;
    for (const Reading& reading : survey.readings) {
        if (reading.thickness) measured.insert(reading.slot);
    }
    int count = 0;
    for (const Location& location : job.locations) count += measured.contains(location.slot);
    return count;
}

int Measurements(const Survey& survey) {
    int count = 0;
    for (const Reading& reading : survey.readings) count += reading.thickness.has_value();
    return count;
}

}  // namespace

AddOutcome AddSurvey(Archive& archive, const AddRequest& request) {
    return AddDataFileBytes(archive, ReadWholeDataFile(request.dataFile), request);
}

AddOutcome AddDataFileBytes(Archive& archive, std::string_view bytes, const AddRequest& request) {
    Survey survey = SurveyFromDataFile(bytes);
    survey.job = request.job.value_or(survey.header.jobName);
    if (survey.job.empty()) {
        throw ArchiveError(Kind::Refused,
                           "the data file " + request.dataFile + " names no job; give --job JOB");
    }
    survey.date = request.date;
    survey.operatorName = request.operatorName.value_or(survey.header.operatorName);

    Transaction transaction(archive);
    const Job job = RequireLocations(archive, survey.job);
    CheckUnits(job, request.units);
    ClearSameDate(archive, request, survey.job);
    AddOutcome outcome;
    outcome.id = archive.InsertSurvey(survey);
    transaction.Commit();
    outcome.readings = Measurements(survey);
    outcome.locations = LocationsMeasured(job, survey);
    return outcome;
}

}  // namespace archive
