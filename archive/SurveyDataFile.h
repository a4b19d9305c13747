// A survey made from a data file's bytes, and the data file given back from a survey.
#pragma once

#include <string>
#include <string_view>

#include "archive/Model.h"

namespace archive {

// The readings (every slot that does not hold "(CLR)") and header texts of a data file that
// parsed completely. The file's own bytes are kept when the program would not write them the
// same way, so DataFileOfSurvey gives back exactly `bytes` either way.
Survey SurveyFromDataFile(std::string_view bytes);

// The data file the survey came from (or, for an imported survey, one with its readings).
std::string DataFileOfSurvey(const Survey& survey);

}  // namespace archive
