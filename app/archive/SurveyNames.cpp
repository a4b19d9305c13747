/*
 * Builds one wording for a survey, whether the caller holds a summary or the whole survey.
 */
#include "app/archive/SurveyNames.h"

namespace {

QString NameOf(archive::SurveyId id, const std::string& job, archive::Date date) {
    // Job and date go in together, so a "%3" inside a job name stays as typed.
    return QStringLiteral("survey %1 of job \"%2\" on %3")
        .arg(id)
        .arg(QString::fromStdString(job), QString::fromStdString(archive::FormatIsoDate(date)));
}

}  // namespace

QString SurveyName(const archive::SurveySummary& survey) {
    return NameOf(survey.id, survey.job, survey.date);
}

QString SurveyName(const archive::Survey& survey) {
    return NameOf(survey.id, survey.job, survey.date);
}
