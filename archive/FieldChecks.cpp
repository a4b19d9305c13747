/*
 * Turns single CSV fields into checked values. The first bad field throws an error built by the
 * record, which adds the line and column, so callers go on only with values that passed.
 */
#include "archive/FieldChecks.h"

namespace archive {

namespace {

int RangeField(const CsvRecord& record, const std::string& name, int last) {
    const std::optional<int> value = ParseWholeNumber(record[name]);
    if (!value) {
        throw record.Error(name, "\"" + record[name] + "\" is not a whole number");
    }
    // Both ends are allowed: with last 5, 1 and 5 pass while 0 and 6 are refused.
    if (*value < 1 || *value > last) {
        throw record.Error(
            name, std::to_string(*value) + " is out of range 1 to " + std::to_string(last));
    }
    return *value;
}

}  // namespace

std::string NonEmptyText(const CsvRecord& record, const std::string& name) {
    const std::string& text = record[name];
    if (text.empty()) throw record.Error(name, "is empty");
    return text;
}

Slot SlotField(const CsvRecord& record) {
    return {RangeField(record, "file", kGaugeFiles), RangeField(record, "row", kGaugeRows)};
}

double ThicknessField(const CsvRecord& record, const std::string& name) {
    const std::optional<double> value = ParseDecimal(record[name]);
    if (!value) throw record.Error(name, "\"" + record[name] + "\" is not a number");
    // The negated test also refuses NaN, for which `> 0` is false.
    if (!(*value > 0)) throw record.Error(name, record[name] + " is not greater than 0");
    return *value;
}

// Both outputs are set before they are compared, so after a throw they can hold refused values.
// Equal limits pass.
void ThicknessLimits(const CsvRecord& record, double& nominal, double& tmin) {
    nominal = ThicknessField(record, "nominal");
    tmin = ThicknessField(record, "tmin");
    if (tmin > nominal) {
        throw record.Error(
            "tmin", "t-min " + record["tmin"] + " is above the nominal " + record["nominal"]);
    }
}

}  // namespace archive
