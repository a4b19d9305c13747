// Which surveys a listing shows and in what order, for a list that is read a page at a time.
#pragma once

#include <string>
#include <string_view>

namespace archive {

enum class SurveyColumn { Id, Job, Date, Operator, Readings };

struct SurveyListing {
    // A part of the job name, the operator or the date (YYYY-MM-DD), taken literally; ASCII
    // letters match in either case. Empty: every survey.
    std::string filter;
    SurveyColumn column = SurveyColumn::Id;
    bool descending = false;
};

// The filter as the databases compare it: ASCII letters in lower case, nothing else changed.
std::string FoldedFilter(std::string_view filter);

}  // namespace archive
