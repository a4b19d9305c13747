/*
 * Converts between a data file's bytes and a survey. Going in, wide texts become UTF-8 and clear
 * slots are dropped; going out, the readings are put back in their slots and the file is formatted
 * anew, unless the survey carries the exact bytes.
 */
#include "archive/SurveyDataFile.h"

#include "acquisition/DataFile.h"
#include "acquisition/TextEncoding.h"

namespace archive {

// Fills only the header, the readings and perhaps `exactFile`; id, job, date and operatorName keep
// their defaults for the caller to set.
Survey SurveyFromDataFile(std::string_view bytes) {
    const LoadResult loaded = ParseDataFile(bytes);
    const ReadingFile& contents = loaded.contents;
    Survey survey;
    for (int file = 0; file < kGaugeFiles; ++file) {
        for (int row = 0; row < kGaugeRows; ++row) {
            const std::wstring& text = contents.readings[file][row];
            if (text == kClearText) continue;
            std::string utf8 = EncodeUtf8(text);
            // Slots count from 1 and the array from 0: readings[0][16] becomes file 1, row 17.
            survey.readings.push_back({{file + 1, row + 1}, utf8, MeasurementOf(utf8)});
        }
    }
    const HeaderTexts& header = contents.header;
    survey.header.jobName = EncodeUtf8(header.jobName);
    survey.header.date = EncodeUtf8(header.date);
    survey.header.operatorName = EncodeUtf8(header.operatorName);
    for (const std::wstring& comment : header.comments) {
        survey.header.comments.push_back(EncodeUtf8(comment));
    }
    if (FormatDataFile(contents) != bytes) survey.exactFile = std::string(bytes);
    return survey;
}

std::string DataFileOfSurvey(const Survey& survey) {
    // The kept bytes win over the readings, so a change to such a survey's readings does not show
    // in the file.
    if (survey.exactFile) return *survey.exactFile;
    ReadingFile contents;
    for (const Reading& reading : survey.readings) {
        // Nothing checks the slot here: file must be 1 to 5 and row 1 to 100.
        contents.readings[reading.slot.file - 1][reading.slot.row - 1] =
            DecodeUtf8OrLatin1(reading.text);
    }
    contents.header.jobName = DecodeUtf8OrLatin1(survey.header.jobName);
    contents.header.date = DecodeUtf8OrLatin1(survey.header.date);
    contents.header.operatorName = DecodeUtf8OrLatin1(survey.header.operatorName);
    for (std::size_t i = 0;
         i < contents.header.comments.size() && i < survey.header.comments.size(); ++i) {
        contents.header.comments[i] = DecodeUtf8OrLatin1(survey.header.comments[i]);
    }
    return FormatDataFile(contents);
}

}  // namespace archive
