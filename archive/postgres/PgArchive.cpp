/*
 * Keeps the archive in a PostgreSQL database over one connection. The helpers at the top build SQL
 * texts and their numbered parameters and turn result rows back into model values; PgArchive runs
 * them. Changes belong between Begin and Commit or Rollback, with Begin making writers queue on a
 * lock, while reads of several statements go through ReadConsistently for a single snapshot. A
 * survey is one row whose readings lie in parallel arrays, which the queries unnest again. Paged
 * listings continue from the last survey of the page before.
 */
#include "archive/postgres/PgArchive.h"

#include <functional>

#include "archive/SurveyListing.h"
#include "archive/postgres/PgConnection.h"
#include "archive/postgres/PgSchema.h"

namespace archive {

namespace {

using Kind = ArchiveError::Kind;

// Writers wait this long for the writer before them (a large import, say), as on SQLite.
constexpr const char* kWriterWait = "120s";

// Names sort by their bytes (UTF-8 code points), whatever the database's collation, so both
// databases list jobs and locations in the same order.
constexpr const char* kByteOrder = " COLLATE \"C\"";

// Uses the text that a bound parameter would have, so numbers sent through COPY and through
// statements are written alike.
std::string Number(double value) { return *Bind(value).value; }

// Expects the gauge file in `column` and the gauge row in the column right after it.
Slot SlotAt(const PgResult& result, int row, int column) {
    return {static_cast<int>(result.Integer(row, column)),
            static_cast<int>(result.Integer(row, column + 1))};
}

// A text that is not an ISO date gives a default Date and no error; the session's datestyle
// setting is what makes the server send ISO dates.
Date DateAt(const PgResult& result, int row, int column) {
    return ParseIsoDate(result.Text(row, column)).value_or(Date{});
}

// A survey may carry fewer than four comments; the absent ones are stored as empty texts.
std::string CommentOf(const Survey& survey, std::size_t index) {
    return index < survey.header.comments.size() ? survey.header.comments[index] : std::string();
}

ArchiveError NoJob(const std::string& name) {
    return ArchiveError(Kind::NotFound, "the archive has no job \"" + name + "\"");
}

// Only ASCII letters are folded, as the filter was, whatever the database's locale.
std::string AsciiFolded(const std::string& column) {
    // `column` is pasted into the SQL as it stands, so it must be a column expression from this
    // code and never a user's text.
    return "translate(" + column + ", 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')";
}

// strpos, not LIKE: a filter's % and _ are plain characters.
std::string FilterCondition(const std::string& parameter) {
    // strpos counts from 1 and gives 0 when the text is absent, hence the test for > 0. The same
    // parameter serves all three searches, so the filter is bound once.
    const auto contains = [&parameter](const std::string& text) {
        return "strpos(" + text + ", " + parameter + ") > 0";
    };
    // Appended piece by piece: GCC's -O3 mistakes "text" + std::string&& for an overlapping copy.
    std::string condition = "(";
    condition.append(contains(AsciiFolded("j.name")))
        .append(" OR ")
        .append(contains(AsciiFolded("s.operator")))
        .append(" OR ")
        .append(contains("to_char(s.survey_date, 'YYYY-MM-DD')"))
        .append(")");
    return condition;
}

// The values of a statement, numbered as they are added.
class PgValues {
  public:
    // Returns the placeholder for the value just added: "$1" for the first, "$2" for the second.
    // The placeholder stays right only while values are appended and never removed or reordered.
    std::string Add(PgParam value) {
        values_.push_back(std::move(value));
        return std::string(1, '$').append(std::to_string(values_.size()));
    }
    const PgParams& values() const { return values_; }

  private:
    PgParams values_;
};

// The sorted column and the unique key that breaks its ties, each with the value of the last
// survey of the page before.
struct SortKey {
    std::string column;
    std::string tie;  // empty: the column is unique
    std::function<PgParam(const SurveySummary&)> value;
    std::function<PgParam(const SurveySummary&)> tieValue;
};

PgParam IdOf(const SurveySummary& survey) { return Bind(static_cast<long long>(survey.id)); }
PgParam DateOf(const SurveySummary& survey) { return Bind(FormatIsoDate(survey.date)); }

// Each tie column must make the order total, or surveys with equal keys could be skipped or
// repeated between pages. For Job the tie is the date, which does so as long as a job has one
// survey per date; the other columns that need a tie use the survey id.
SortKey SortKeyOf(SurveyColumn column) {
    switch (column) {
        case SurveyColumn::Job:
            return {std::string("j.name") + kByteOrder, "s.survey_date",
                    [](const SurveySummary& s) { return Bind(s.job); }, DateOf};
        case SurveyColumn::Date:
            return {"s.survey_date", "s.id", DateOf, IdOf};
        case SurveyColumn::Operator:
            return {std::string("s.operator") + kByteOrder, "s.id",
                    [](const SurveySummary& s) { return Bind(s.operatorName); }, IdOf};
        case SurveyColumn::Readings:
            return {"s.measurement_count", "s.id",
                    [](const SurveySummary& s) { return Bind(static_cast<long long>(s.readings)); },
                    IdOf};
        case SurveyColumn::Id:
            break;
    }
    return {"s.id", "", IdOf, {}};
}

// Column and tie run in the same direction because AfterCondition compares them as one pair with a
// single operator.
std::string OrderOf(const SurveyListing& listing) {
    const std::string direction = listing.descending ? " DESC" : "";
    const SortKey key = SortKeyOf(listing.column);
    return key.column + direction + (key.tie.empty() ? "" : ", " + key.tie + direction);
}

// The rows past `after` in the listing's order: a row comparison that the column's index
// (column, id) seeks to.
std::string AfterCondition(const SurveyListing& listing, const SurveySummary& after,
                           PgValues& values) {
    // Must use the same key as OrderOf, or the next page would not start where the last one ended.
    // Example: sorted by date, descending, with no filter, the result is "(s.survey_date, s.id) <
    // ($1::date, $2::bigint)".
    const SortKey key = SortKeyOf(listing.column);
    const std::string beyond = listing.descending ? " < " : " > ";
    // The column's own type: the comparison then uses its index.
    const auto typed = [](const std::string& column, const std::string& parameter) {
        // These names are matched against SortKeyOf's exact texts; a new sort column that is not
        // text needs its own line here. The name columns, with their collation attached, fall
        // through to text.
        if (column == "s.survey_date") return parameter + "::date";
        if (column == "s.id") return parameter + "::bigint";
        if (column == "s.measurement_count") return parameter + "::integer";
        return parameter + "::text";
    };
    const std::string value = typed(key.column, values.Add(key.value(after)));
    // The id is unique, so one comparison is enough and no tie value is bound.
    if (key.tie.empty()) return key.column + beyond + value;
    const std::string tieValue = typed(key.tie, values.Add(key.tieValue(after)));
    return "(" + key.column + ", " + key.tie + ")" + beyond + "(" + value + ", " + tieValue + ")";
}

// The column numbers follow the order of kSurveySummarySelect, so the two must change together.
std::vector<SurveySummary> Summaries(const PgResult& result) {
    std::vector<SurveySummary> surveys;
    for (int i = 0; i < result.rows(); ++i) {
        surveys.push_back({result.Integer(i, 0), result.Text(i, 1), DateAt(result, i, 2),
                           result.Text(i, 3), static_cast<int>(result.Integer(i, 4))});
    }
    return surveys;
}

class PgArchive final : public Archive {
  public:
    explicit PgArchive(const std::string& url) : db_(url) {
        // Dates and numbers in the forms we parse, texts in UTF-8, whatever the server's
        // defaults are.
        db_.Exec("SET client_encoding = 'UTF8'");
        db_.Exec("SET datestyle = 'ISO'");
        // With this setting the server prints a double with enough digits to read back the very
        // same value.
        db_.Exec("SET extra_float_digits = 3");
        PreparePgSchema(db_);
    }

    std::string Describe() const override { return db_.Describe(); }

    // READ COMMITTED behind the writer lock: each statement sees what the writers before us
    // committed, and no two writers ever run at once, so there is nothing to retry.
    void Begin() override {
        db_.Exec("BEGIN ISOLATION LEVEL READ COMMITTED");
        try {
            // The last argument, true, limits the timeout to this transaction, so it ends at
            // commit or rollback. It has to be set before the lock is requested, since that
            // request is the wait it bounds.
            db_.Exec("SELECT set_config('lock_timeout', $1, true)", {Bind(kWriterWait)});
            // The lock belongs to the transaction: the server releases it at commit or rollback,
            // so no code here unlocks it.
            db_.Exec("SELECT pg_advisory_xact_lock($1)", {Bind(kPgWriterLock)});
        } catch (...) {
            // BEGIN has already succeeded, so a timeout would leave a failed transaction open on
            // the connection. Rollback cannot throw, and the first error therefore reaches the
            // caller.
            Rollback();
            throw;
        }
    }

    void Commit() override {
        // The server answers COMMIT of a failed transaction with a silent rollback.
        if (db_.TransactionFailed()) {
            // Throwing here leaves the failed transaction open; the caller still has to call
            // Rollback before the connection can be used again.
            throw ArchiveError(Kind::Storage, "the " + db_.Describe() +
                                                  " refused an earlier step of this change; "
                                                  "nothing was changed");
        }
        db_.Exec("COMMIT");
    }

    void Rollback() noexcept override {
        try {
            // The test makes a call without an open transaction harmless, so error paths can call
            // this without knowing how far they got.
            if (db_.InTransaction()) db_.Exec("ROLLBACK");
        } catch (...) {
            // A lost server has rolled back already.
        }
    }

    std::optional<Job> FindJob(const std::string& name) override {
        std::optional<Job> job;
        // The job row and its locations are read by two statements; the shared snapshot keeps
        // another writer's PutJob from falling between them.
        ReadConsistently([&] {
            PgResult found = db_.Exec("SELECT id, units FROM jobs WHERE name = $1", {Bind(name)});
            // Leaves only the lambda: ReadConsistently still ends its transaction, and the empty
            // `job` is returned.
            if (found.rows() == 0) return;
            // A units text that is neither "mm" nor "in" is read as millimetres.
            job = Job{name, ParseUnits(found.Text(0, 1)).value_or(Units::Millimetres), {}};
            PgResult locations = db_.Exec(
                std::string("SELECT name, gauge_file, gauge_row, nominal, tmin, description "
                            "FROM locations WHERE job_id = $1 ORDER BY name") +
                    kByteOrder,
                {Bind(found.Integer(0, 0))});
            for (int i = 0; i < locations.rows(); ++i) {
                job->locations.push_back({locations.Text(i, 0), SlotAt(locations, i, 1),
                                          locations.Number(i, 3), locations.Number(i, 4),
                                          locations.Text(i, 5)});
            }
        });
        return job;
    }

    std::vector<std::string> JobNames() override {
        PgResult result = db_.Exec(std::string("SELECT name FROM jobs ORDER BY name") + kByteOrder);
        std::vector<std::string> names;
        for (int i = 0; i < result.rows(); ++i) names.push_back(result.Text(i, 0));
        return names;
    }

    // Runs several statements without a transaction of its own, so it belongs between Begin and
    // Commit; otherwise a failure after the DELETE would leave the job without locations.
    void PutJob(const Job& job) override {
        PgResult found = db_.Exec("SELECT id FROM jobs WHERE name = $1", {Bind(job.name)});
        long long id = 0;
        if (found.rows() > 0) {
            id = found.Integer(0, 0);
            // An existing job is updated in place and keeps its id, because its surveys refer to
            // it by that id. Its locations are replaced as a whole: all are deleted, then the new
            // list is copied in.
            db_.Exec("UPDATE jobs SET units = $1 WHERE id = $2",
                     {Bind(UnitsText(job.units)), Bind(id)});
            db_.Exec("DELETE FROM locations WHERE job_id = $1", {Bind(id)});
        } else {
            id = db_.Exec("INSERT INTO jobs (name, units) VALUES ($1, $2) RETURNING id",
                          {Bind(job.name), Bind(UnitsText(job.units))})
                     .Integer(0, 0);
        }
        CopyLocations(id, job.locations);
    }

    void DeleteJob(const std::string& name) override {
        // RETURNING yields a row for each deleted job, so an empty result means that the name was
        // not there.
        if (db_.Exec("DELETE FROM jobs WHERE name = $1 RETURNING id", {Bind(name)}).rows() == 0) {
            throw NoJob(name);
        }
    }

    SurveyId InsertSurvey(const Survey& survey) override {
        // The four arrays must stay equally long and in the same order, because reading them back
        // pairs their elements by position. A reading that is no measurement still takes its place
        // in `thicknesses`, as a null.
        std::vector<std::optional<std::string>> files, rows, texts, thicknesses;
        for (const Reading& reading : survey.readings) {
            files.push_back(std::to_string(reading.slot.file));
            rows.push_back(std::to_string(reading.slot.row));
            texts.push_back(reading.text);
            thicknesses.push_back(Bind(reading.thickness).value);
        }
        // The job's id is looked up inside the INSERT: for an unknown name the SELECT yields no
        // row, nothing is inserted and no id comes back. $1 is the job name, and $2 to $16 follow
        // the column list after job_id. The measurement count is stored with the survey so that
        // listings can show it and sort by it without opening the arrays.
        PgResult inserted = db_.Exec(
            "INSERT INTO surveys (job_id, survey_date, operator, header_job, header_date, "
            "header_operator, comment_1, comment_2, comment_3, comment_4, exact_file, "
            "gauge_files, gauge_rows, reading_texts, thicknesses, measurement_count) "
            "SELECT id, $2::date, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16 "
            "FROM jobs WHERE name = $1 RETURNING id",
            {Bind(survey.job), Bind(FormatIsoDate(survey.date)), Bind(survey.operatorName),
             Bind(survey.header.jobName), Bind(survey.header.date),
             Bind(survey.header.operatorName), Bind(CommentOf(survey, 0)),
             Bind(CommentOf(survey, 1)), Bind(CommentOf(survey, 2)), Bind(CommentOf(survey, 3)),
             BindBytes(survey.exactFile), BindArray(files), BindArray(rows), BindArray(texts),
             BindArray(thicknesses), Bind(static_cast<long long>(MeasurementCount(survey)))});
        if (inserted.rows() == 0) throw NoJob(survey.job);
        return inserted.Integer(0, 0);
    }

    std::optional<SurveyId> FindSurvey(const std::string& job, Date date) override {
        PgResult found = db_.Exec(
            "SELECT s.id FROM surveys s JOIN jobs j ON j.id = s.job_id "
            "WHERE j.name = $1 AND s.survey_date = $2::date",
            {Bind(job), Bind(FormatIsoDate(date))});
        if (found.rows() == 0) return std::nullopt;
        return found.Integer(0, 0);
    }

    std::optional<Survey> LoadSurvey(SurveyId id) override {
        std::optional<Survey> survey;
        // The survey's row and its readings come from two statements, so they need one snapshot;
        // without it the survey could be deleted in between and come back with no readings.
        ReadConsistently([&] {
            PgResult found = db_.Exec(
                "SELECT j.name, s.survey_date, s.operator, s.header_job, s.header_date, "
                "s.header_operator, s.comment_1, s.comment_2, s.comment_3, s.comment_4, "
                "s.exact_file FROM surveys s JOIN jobs j ON j.id = s.job_id WHERE s.id = $1",
                {Bind(static_cast<long long>(id))});
            if (found.rows() == 0) return;
            survey = Survey{};
            survey->id = id;
            survey->job = found.Text(0, 0);
            survey->date = DateAt(found, 0, 1);
            survey->operatorName = found.Text(0, 2);
            survey->header = {
                found.Text(0, 3),
                found.Text(0, 4),
                found.Text(0, 5),
                {found.Text(0, 6), found.Text(0, 7), found.Text(0, 8), found.Text(0, 9)}};
            survey->exactFile = found.OptionalBytes(0, 10);
            // unnest sets the four arrays side by side again, one row per reading. The ORDER BY
            // returns them by gauge file and row, whatever order they were inserted in.
            PgResult readings = db_.Exec(
                "SELECT u.f, u.r, u.t, u.th FROM surveys s, unnest(s.gauge_files, "
                "s.gauge_rows, s.reading_texts, s.thicknesses) AS u(f, r, t, th) "
                "WHERE s.id = $1 ORDER BY u.f, u.r",
                {Bind(static_cast<long long>(id))});
            for (int i = 0; i < readings.rows(); ++i) {
                survey->readings.push_back(
                    {SlotAt(readings, i, 0), readings.Text(i, 2), readings.OptionalNumber(i, 3)});
            }
        });
        return survey;
    }

    void DeleteSurvey(SurveyId id) override {
        if (db_.Exec("DELETE FROM surveys WHERE id = $1 RETURNING id",
                     {Bind(static_cast<long long>(id))})
                .rows() == 0) {
            throw ArchiveError(Kind::NotFound, "the archive has no survey " + std::to_string(id));
        }
    }

    std::vector<SurveySummary> ListSurveys(const std::optional<std::string>& job) override {
        // Without a job the parameter is null, the first test holds and all surveys are listed.
        // The ::text cast gives the parameter a type that the server could not infer from IS NULL.
        return Summaries(db_.Exec(std::string(kSurveySummarySelect) +
                                      "WHERE $1::text IS NULL OR j.name = $1 ORDER BY j.name" +
                                      kByteOrder + ", s.survey_date",
                                  {job ? Bind(*job) : PgParam{}}));
    }

    std::int64_t CountSurveys(const std::string& filter) override {
        // Without a filter neither the join nor the text search is needed.
        if (filter.empty()) return db_.Exec("SELECT count(*) FROM surveys").Integer(0, 0);
        return db_
            .Exec("SELECT count(*) FROM surveys s JOIN jobs j ON j.id = s.job_id WHERE " +
                      FilterCondition("$1"),
                  {Bind(FoldedFilter(filter))})
            .Integer(0, 0);
    }

    std::vector<SurveySummary> ListSurveyPage(const SurveyListing& listing,
                                              const std::optional<SurveySummary>& after,
                                              int limit) override {
        // Collects the parameters in the order their placeholders appear. With a filter and a page
        // before, sorted by date: $1 is the filter, $2 the date, $3 the id and $4 the limit.
        PgValues values;
        std::vector<std::string> conditions;
        if (!listing.filter.empty()) {
            conditions.push_back(FilterCondition(values.Add(Bind(FoldedFilter(listing.filter)))));
        }
        // `after` must be the last survey of the previous page, under the same column and
        // direction. Seeking past its key, not skipping a number of rows, keeps later pages from
        // shifting when surveys are added or deleted before it.
        if (after) conditions.push_back(AfterCondition(listing, *after, values));
        const std::string sql = std::string(kSurveySummarySelect) + WhereClause(conditions) +
                                " ORDER BY " + OrderOf(listing) + " LIMIT " +
                                values.Add(Bind(static_cast<long long>(limit)));
        return Summaries(db_.Exec(sql, values.values()));
    }

    void ForEachMeasurement(const std::string& job,
                            const std::function<void(const LocationMeasurement&)>& take) override {
        ReadConsistently([&] {
            PgResult found = db_.Exec("SELECT id FROM jobs WHERE name = $1", {Bind(job)});
            // Tells an unknown job, which is an error, from a job without measurements, for which
            // `take` is simply not called.
            if (found.rows() == 0) throw NoJob(job);
            // One object is refilled for every row, so `take` must copy whatever it wants to keep
            // after it returns.
            LocationMeasurement measurement;
            // Readings are matched to locations by gauge slot, using the slots the job's locations
            // have now. A reading in a slot without a location is left out, and giving a location
            // another slot changes which stored readings count as its own.
            db_.ForEachRow(
                std::string("SELECT l.name, s.survey_date, u.t, u.th, s.operator "
                            "FROM surveys s CROSS JOIN LATERAL unnest(s.gauge_files, "
                            "s.gauge_rows, s.reading_texts, s.thicknesses) AS u(f, r, t, th) "
                            "JOIN locations l ON l.job_id = s.job_id "
                            "AND l.gauge_file = u.f AND l.gauge_row = u.r "
                            "WHERE s.job_id = $1 AND u.th IS NOT NULL "
                            "ORDER BY l.name") +
                    kByteOrder + ", s.survey_date",
                {Bind(found.Integer(0, 0))}, [&](const PgResult& row) {
                    measurement.location = row.Text(0, 0);
                    measurement.date = DateAt(row, 0, 1);
                    measurement.text = row.Text(0, 2);
                    measurement.thickness = row.Number(0, 3);
                    measurement.operatorName = row.Text(0, 4);
                    take(measurement);
                });
        });
    }

  private:
    // Reads of several statements see one snapshot, inside a write transaction or in one of
    // their own.
    template <typename Read>
    void ReadConsistently(const Read& read) {
        // Inside a transaction that is already open the read simply joins it, and so also sees
        // that transaction's own uncommitted changes.
        if (db_.InTransaction()) {
            read();
            return;
        }
        // REPEATABLE READ keeps the snapshot of the first statement for all that follow; under
        // READ COMMITTED each statement would take a new one.
        db_.Exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
        try {
            read();
            db_.Exec("COMMIT");
        } catch (...) {
            // Also reached when a caller's callback throws, as in ForEachMeasurement, so the
            // connection is not left inside the read transaction.
            Rollback();
            throw;
        }
    }

    void CopyLocations(long long jobId, const std::vector<Location>& locations) {
        if (locations.empty()) return;
        // COPY's text form separates columns by tabs and rows by line ends. For job 7, a row
        // starts with "7", a tab, "TML-017", a tab and the gauge file.
        const std::string job = std::to_string(jobId) + "\t";
        std::string rows;
        for (const Location& location : locations) {
            // The values must keep the order of the COPY column list below. Only the id and the
            // description are free text that could hold a tab or a line end, so only they are
            // escaped.
            rows += job + PgConnection::CopyEscape(location.id) + "\t" +
                    std::to_string(location.slot.file) + "\t" + std::to_string(location.slot.row) +
                    "\t" + Number(location.nominal) + "\t" + Number(location.tmin) + "\t" +
                    PgConnection::CopyEscape(location.description) + "\n";
        }
        db_.CopyIn(
            "COPY locations (job_id, name, gauge_file, gauge_row, nominal, tmin, description) "
            "FROM STDIN",
            rows);
    }

    // The transaction state lives in this one connection, so everything called between Begin and
    // Commit belongs to the same change.
    PgConnection db_;
};

}  // namespace

// Connecting and preparing the schema both happen in the constructor, so an archive that is
// returned is ready for use and a failure arrives here as an exception.
std::unique_ptr<Archive> OpenPostgresArchive(const std::string& url) {
    return std::make_unique<PgArchive>(url);
}

}  // namespace archive
