// Storing a data file as a survey of a job.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "archive/Archive.h"

namespace archive {

struct AddRequest {
    std::string dataFile;            // path
    std::optional<std::string> job;  // default: the file's job name
    Date date;
    std::optional<std::string> operatorName;  // default: the file's operator
    std::optional<Units> units;               // must match the job's when given
    bool replace = false;                     // a survey of the job on that date is replaced
};

struct AddOutcome {
    SurveyId id = 0;
    int readings = 0;   // measurements in the file
    int locations = 0;  // locations that got one
};

// One transaction: the survey is stored whole or not at all. Refusals are ArchiveError
// (Refused, NotFound) with a one-line message saying what to do.
AddOutcome AddSurvey(Archive& archive, const AddRequest& request);

// The same for the bytes of a whole data file (a sheet's contents as Save writes them);
// `request.dataFile` only names them in messages.
AddOutcome AddDataFileBytes(Archive& archive, std::string_view bytes, const AddRequest& request);

}  // namespace archive
