/*
 * Reads a measurements file into pending jobs and surveys, checks each row against them and the
 * archive, and writes only after the last row has passed. For each row Take finds the job, checks
 * the location and then finds the survey, in that order. Store then writes jobs before surveys.
 * The whole run sits in one transaction, and an exception from any check leaves it before the
 * commit.
 */
#include "archive/ImportMeasurements.h"

#include <algorithm>
#include <bitset>
#include <map>
#include <unordered_map>

#include "archive/MeasurementsCsv.h"

namespace archive {

namespace {

// A job as the file describes it, checked against what the archive holds.
struct PendingJob {
    Job job;  // the archive's locations plus the new ones
    // True when the archive had the job before this import; Store uses it to count new jobs and to
    // skip unchanged ones.
    bool known = false;
    // Locations this file adds; for a new job that is all of them.
    int added = 0;
    std::unordered_map<std::string, std::size_t> byId;  // index into job.locations
    // The id that holds each slot. With byId it keeps ids and slots one to one within the job.
    std::map<Slot, std::string> bySlot;
    std::map<Date, SurveyId> stored;  // the surveys the archive holds, by date
};

struct PendingSurvey {
    Survey survey;
    // One bit for each slot of the gauge, set once the survey has a reading there.
    std::bitset<kGaugeFiles * kGaugeRows> taken;
};

std::string LocationText(const Location& location) {
    return "file " + std::to_string(location.slot.file) + " row " +
           std::to_string(location.slot.row) + ", nominal " + ShortestText(location.nominal) +
           ", t-min " + ShortestText(location.tmin);
}

class Importer {
  public:
    Importer(Archive& archive, std::string_view csv) : archive_(archive), reader_(csv) {}

    ImportOutcome Run() {
        MeasurementRow row;
        while (reader_.Next(row)) Take(row);
        return Store();
    }

  private:
    // Rows come grouped by job and date, so the last job and survey are asked for again and
    // again; map nodes stay where they are, so pointers to them hold.
    PendingJob& JobOf(const MeasurementRow& row) {
        // The pointer is tested first, as no job has been looked up before the first row. The name
        // is compared because the next row may belong to another job.
        if (lastJob_ != nullptr && lastJob_->job.name == row.job) return *lastJob_;
        auto found = jobs_.find(row.job);
        if (found == jobs_.end()) {
            PendingJob pending;
            std::optional<Job> stored = archive_.FindJob(row.job);
            pending.known = stored.has_value();
            // A job new to the archive takes its units from its first row; CheckLocation holds
            // later rows to them.
            pending.job = stored.value_or(Job{row.job, row.units, {}});
            for (std::size_t i = 0; i < pending.job.locations.size(); ++i) {
                const Location& location = pending.job.locations[i];
                // An index rather than a pointer, because job.locations grows while rows come in
                // and may move its elements.
                pending.byId[location.id] = i;
                pending.bySlot[location.slot] = location.id;
            }
            if (pending.known) {
                // The surveys are listed once per job, when its first row arrives, and SurveyOf
                // looks dates up in that copy.
                for (const SurveySummary& survey : archive_.ListSurveys(row.job)) {
                    pending.stored.emplace(survey.date, survey.id);
                }
            }
            found = jobs_.emplace(row.job, std::move(pending)).first;
        }
        lastJob_ = &found->second;
        return found->second;
    }

    void CheckLocation(PendingJob& pending, const MeasurementRow& row) {
        if (row.units != pending.job.units) {
            throw reader_.Error(
                row, "units",
                "the job " + row.job + " is kept in " + std::string(UnitsText(pending.job.units)));
        }
        const auto known = pending.byId.find(row.location.id);
        if (known != pending.byId.end()) {
            const Location& location = pending.job.locations[known->second];
            // The numbers are compared exactly, with no tolerance: a nominal of 9.53 against a
            // stored 9.5 is refused. A location that matches in full needs nothing added.
            if (location.slot != row.location.slot || location.nominal != row.location.nominal ||
                location.tmin != row.location.tmin) {
                throw reader_.Error(row, "location",
                                    row.location.id + " of " + row.job + " is " +
                                        LocationText(location) + ", not " +
                                        LocationText(row.location));
            }
            return;
        }
        // emplace leaves an existing entry alone, so when the slot is taken `other` still names
        // the location that holds it, which the message needs.
        const auto [other, fresh] = pending.bySlot.emplace(row.location.slot, row.location.id);
        if (!fresh) {
            throw reader_.Error(row, "row",
                                "file " + std::to_string(row.location.slot.file) + " row " +
                                    std::to_string(row.location.slot.row) + " of " + row.job +
                                    " is already the slot of " + other->second);
        }
        // The index is the size before the push_back, so this line has to come first: with three
        // locations held, the new one gets index 3.
        pending.byId[row.location.id] = pending.job.locations.size();
        pending.job.locations.push_back(row.location);
        ++pending.added;
    }

    PendingSurvey& SurveyOf(const PendingJob& job, const MeasurementRow& row) {
        if (lastSurvey_ != nullptr && lastSurvey_->survey.date == row.date &&
            lastSurvey_->survey.job == row.job) {
            return *lastSurvey_;
        }
        // Surveys begun by this file are looked up before the archive's. The date clash is thus
        // tested only when a row would open a new survey.
        auto found = surveys_.find({row.job, row.date});
        if (found != surveys_.end()) return *(lastSurvey_ = &found->second);
        if (const auto stored = job.stored.find(row.date); stored != job.stored.end()) {
            throw reader_.Error(row, "date",
                                row.job + " already has survey " + std::to_string(stored->second) +
                                    " on " + FormatIsoDate(row.date) +
                                    "; remove those rows or that survey first");
        }
        PendingSurvey pending;
        pending.survey.job = row.job;
        pending.survey.date = row.date;
        pending.survey.operatorName = row.operatorName;
        pending.survey.header = {
            row.job, FormatIsoDate(row.date), row.operatorName, {"", "", "", ""}};
        // Map nodes do not move, so the pointer stays good as more surveys are added. lastSurvey_
        // and the entry are the same object, and readings added through it reach Store.
        lastSurvey_ =
            &surveys_.emplace(std::pair{row.job, row.date}, std::move(pending)).first->second;
        return *lastSurvey_;
    }

    void Take(const MeasurementRow& row) {
        PendingJob& job = JobOf(row);
        CheckLocation(job, row);
        PendingSurvey& pending = SurveyOf(job, row);
        // Numbers the slots from 0, file by file: with 100 rows to a file, file 1 row 1 is 0, file
        // 2 row 1 is 100 and file 5 row 100 is 499, the last bit.
        const auto slot = static_cast<std::size_t>((row.location.slot.file - 1) * kGaugeRows +
                                                   row.location.slot.row - 1);
        // Testing the slot is enough to find a location measured twice, since CheckLocation has
        // already tied each id to one slot.
        if (pending.taken.test(slot)) {
            throw reader_.Error(row, "location",
                                row.location.id + " of " + row.job + " is measured twice on " +
                                    FormatIsoDate(row.date));
        }
        pending.taken.set(slot);
        pending.survey.readings.push_back({row.location.slot, row.thicknessText, row.thickness});
    }

    ImportOutcome Store() {
        ImportOutcome outcome;
        for (auto& [name, pending] : jobs_) {
            // A known job without new locations is left unwritten and counts for nothing in the
            // outcome; its surveys are still inserted below.
            if (pending.known && pending.added == 0) continue;
            archive_.PutJob(pending.job);
            // The bool adds 1 for a job that was new and 0 for one that only gained locations.
            outcome.jobs += !pending.known;
            outcome.locations += pending.added;
        }
        for (auto& [key, pending] : surveys_) {
            // In slot order the database appends rather than inserts in the middle.
            std::sort(pending.survey.readings.begin(), pending.survey.readings.end(),
                      [](const Reading& a, const Reading& b) { return a.slot < b.slot; });
            archive_.InsertSurvey(pending.survey);
            ++outcome.surveys;
            outcome.measurements += static_cast<int>(pending.survey.readings.size());
        }
        return outcome;
    }

    Archive& archive_;
    MeasurementsCsvReader reader_;
    std::map<std::string, PendingJob> jobs_;
    std::map<std::pair<std::string, Date>, PendingSurvey> surveys_;
    PendingJob* lastJob_ = nullptr;
    PendingSurvey* lastSurvey_ = nullptr;
};

}  // namespace

ImportOutcome ImportMeasurements(Archive& archive, std::string_view csv) {
    // The checks read the archive inside the transaction, so no other writer slips in between.
    Transaction transaction(archive);
    // Run throws on the first refused row, which skips the Commit below. The outcome is therefore
    // returned only for an import that was committed.
    const ImportOutcome outcome = Importer(archive, csv).Run();
    transaction.Commit();
    return outcome;
}

}  // namespace archive
