// How the windows name a survey to the user.
#pragma once

#include <QString>

#include "archive/Model.h"

// survey 12 of job "V-101" on 2024-03-01
QString SurveyName(const archive::SurveySummary& survey);
QString SurveyName(const archive::Survey& survey);
