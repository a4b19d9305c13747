// Which surveys a listing shows and in what order, for a list that is read a page at a time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

// How both databases select a listing's rows (their schemas name these columns alike): the
// columns of a SurveySummary in order, then a WHERE clause and the order follow.
inline constexpr char kSurveySummarySelect[] =
    "SELECT s.id, j.name, s.survey_date, s.operator, s.measurement_count "
    "FROM surveys s JOIN jobs j ON j.id = s.job_id ";

// "WHERE" and `conditions` joined with AND; empty when there is none.
std::string WhereClause(const std::vector<std::string>& conditions);

}  // namespace archive
