#include "archive/SurveyListing.h"

namespace archive {

std::string FoldedFilter(std::string_view filter) {
    std::string folded(filter);
    // Only ASCII: both databases fold those the same way, whatever their locale.
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

std::string WhereClause(const std::vector<std::string>& conditions) {
    std::string clause;
    for (const std::string& condition : conditions) {
        clause += (clause.empty() ? "WHERE " : " AND ") + condition;
    }
    return clause;
}

}  // namespace archive
