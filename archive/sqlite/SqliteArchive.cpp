/*
 * Keeps jobs, their locations and dated surveys with their readings in one SQLite database, behind
 * the Archive interface. Opening it brings the schema up to date and then sets the journal; after
 * that, queries prepare their statements on the one connection the object owns. Writes that take
 * several statements do not open a transaction themselves, so the caller wraps them in Begin and
 * Commit or Rollback. Survey lists share one select and one row reader, and paging continues from
 * the sort key of the last survey shown instead of an offset.
 */
#include "archive/sqlite/SqliteArchive.h"

#include "archive/SurveyListing.h"
#include "archive/sqlite/SqliteConnection.h"
#include "archive/sqlite/SqliteSchema.h"
#include "archive/sqlite/SqliteStatement.h"

namespace archive {

namespace {

using Kind = ArchiveError::Kind;

std::optional<std::int64_t> JobId(SqliteConnection& db, const std::string& name) {
    SqliteStatement query(db, "SELECT id FROM jobs WHERE name = ?");
    query.Bind(1, name);
    if (!query.Step()) return std::nullopt;
    return query.Integer(0);
}

std::int64_t RequireJobId(SqliteConnection& db, const std::string& name) {
    const auto id = JobId(db, name);
    if (!id) throw ArchiveError(Kind::NotFound, "the archive has no job \"" + name + "\"");
    return *id;
}

void UseWriteAheadLog(SqliteConnection& db) {
    SqliteStatement mode(db, "PRAGMA journal_mode");
    mode.Step();
    const bool wal = mode.Text(0) == "wal";
    mode.Reset();
    // WAL mode is recorded in the database file, so it is set once; synchronous belongs to the
    // connection and is set on every open.
    if (!wal) db.Execute("PRAGMA journal_mode = WAL");
    // FULL: a committed survey survives a power cut too, not only a killed program.
    db.Execute("PRAGMA synchronous = FULL");
}

void InsertLocations(SqliteConnection& db, std::int64_t jobId, const Job& job) {
    SqliteStatement insert(db,
                           "INSERT INTO locations (job_id, name, gauge_file, gauge_row, nominal, "
                           "tmin, description) VALUES (?, ?, ?, ?, ?, ?, ?)");
    for (const Location& location : job.locations) {
        insert.Bind(1, jobId)
            .Bind(2, location.id)
            .Bind(3, std::int64_t{location.slot.file})
            .Bind(4, std::int64_t{location.slot.row})
            .Bind(5, location.nominal)
            .Bind(6, location.tmin)
            .Bind(7, location.description)
            .Run();
        // A statement that has run takes new bindings only after a reset, so this readies it for
        // the next location.
        insert.Reset();
    }
}

void InsertReadings(SqliteConnection& db, SurveyId id, const std::vector<Reading>& readings) {
    SqliteStatement insert(db,
                           "INSERT INTO readings (survey_id, gauge_file, gauge_row, "
                           "reading_text, thickness) VALUES (?, ?, ?, ?, ?)");
    for (const Reading& reading : readings) {
        insert.Bind(1, id)
            .Bind(2, std::int64_t{reading.slot.file})
            .Bind(3, std::int64_t{reading.slot.row})
            .Bind(4, reading.text)
            .Bind(5, reading.thickness)
            .Run();
        insert.Reset();
    }
}

std::vector<Reading> LoadReadings(SqliteConnection& db, SurveyId id) {
    SqliteStatement query(db,
                          "SELECT gauge_file, gauge_row, reading_text, thickness FROM readings "
                          "WHERE survey_id = ? ORDER BY gauge_file, gauge_row");
    query.Bind(1, id);
    std::vector<Reading> readings;
    while (query.Step()) {
        Reading reading{{static_cast<int>(query.Integer(0)), static_cast<int>(query.Integer(1))},
                        query.Text(2),
                        std::nullopt};
        // SQLite turns NULL into 0.0 when it is read as a number, so the null test keeps a reading
        // without a thickness apart from a measured zero.
        if (!query.IsNull(3)) reading.thickness = query.Real(3);
        readings.push_back(std::move(reading));
    }
    return readings;
}

// instr, not LIKE: a filter's % and _ are plain characters. lower() folds ASCII only, as the
// filter was folded.
constexpr const char* kFilterCondition =
    "(instr(lower(j.name), ?1) > 0 OR instr(lower(s.operator), ?1) > 0 "
    "OR instr(s.survey_date, ?1) > 0)";

// The sorted column and the unique key that breaks its ties. A job's surveys go by date,
// unique within the job, so the unique (job, date) index serves that order.
struct SortKey {
    const char* column;
    const char* tie;  // nullptr: the column is unique
    // The two in kSurveySummarySelect' result, as a compound select's ORDER BY names them.
    const char* resultOrder;
};

// For each column, resultOrder repeats column and tie as positions in the select's result, with @
// where the direction goes. The two must agree, or a page would be sorted by one key and continued
// by another.
SortKey SortKeyOf(SurveyColumn column) {
    switch (column) {
        case SurveyColumn::Job:
            return {"j.name", "s.survey_date", "2 @, 3 @"};
        case SurveyColumn::Date:
            return {"s.survey_date", "s.id", "3 @, 1 @"};
        case SurveyColumn::Operator:
            return {"s.operator", "s.id", "4 @, 1 @"};
        case SurveyColumn::Readings:
            return {"s.measurement_count", "s.id", "5 @, 1 @"};
        case SurveyColumn::Id:
            break;
    }
    return {"s.id", nullptr, "1 @"};
}

std::string OrderOf(const SurveyListing& listing) {
    std::string order = SortKeyOf(listing.column).resultOrder;
    const std::string direction = listing.descending ? "DESC" : "ASC";
    // Every @ gets the same direction, so descending turns 4 @, 1 @ into 4 DESC, 1 DESC.
    // ConditionsAfter relies on that: it compares the column and the tie with one operator.
    for (auto at = order.find('@'); at != std::string::npos; at = order.find('@')) {
        order.replace(at, 1, direction);
    }
    return order;
}

// A page's parameters: ?1 the filter, ?2 the limit, ?3 and ?4 the sorted column's and the tie's
// values in the last survey of the page before.
void BindAfter(SqliteStatement& query, SurveyColumn column, const SurveySummary& after) {
    switch (column) {
        case SurveyColumn::Job:
            query.Bind(3, after.job).Bind(4, FormatIsoDate(after.date));
            return;
        case SurveyColumn::Date:
            query.Bind(3, FormatIsoDate(after.date)).Bind(4, after.id);
            return;
        case SurveyColumn::Operator:
            query.Bind(3, after.operatorName).Bind(4, after.id);
            return;
        case SurveyColumn::Readings:
            query.Bind(3, std::int64_t{after.readings}).Bind(4, after.id);
            return;
        case SurveyColumn::Id:
            // The id listing has no ?4 in its SQL, so only ?3 is bound.
            query.Bind(3, after.id);
            return;
    }
}

// The rows past the key in the listing's direction, in one or two parts that each seek in an
// index: the key's ties beyond it, then the sorted column beyond the key's value. (SQLite
// seeks an index only by its first column for a row value ending in the id.)
std::vector<std::string> ConditionsAfter(const SurveyListing& listing) {
    const SortKey key = SortKeyOf(listing.column);
    const std::string beyond = listing.descending ? " < " : " > ";
    const std::string column = key.column;
    if (key.tie == nullptr) return {column + beyond + "?3"};
    // By operator ascending after a survey of B with id 7, the parts are s.operator = B AND s.id >
    // 7, then s.operator > B. They cannot overlap, so joining them repeats no survey.
    return {column + " = ?3 AND " + key.tie + beyond + "?4", column + beyond + "?3"};
}

std::vector<SurveySummary> Summaries(SqliteStatement& query) {
    std::vector<SurveySummary> surveys;
    while (query.Step()) {
        // The column order is that of kSurveySummarySelect: id, job, date, operator, reading
        // count. Date text that does not parse yields a default Date rather than an error.
        surveys.push_back({query.Integer(0), query.Text(1),
                           ParseIsoDate(query.Text(2)).value_or(Date{}), query.Text(3),
                           static_cast<int>(query.Integer(4))});
    }
    return surveys;
}

// Owns the connection and hands out plain values, so no result depends on an open statement.
// Foreign keys are on for this connection, and the deletes lean on the schema's cascades.
class SqliteArchive final : public Archive {
  public:
    SqliteArchive(const std::string& path, OpenMode mode)
        : db_(path, mode == OpenMode::CreateIfMissing) {
        // The schema check comes first because it refuses another program's database; switching to
        // WAL before it would alter a file that is not ours.
        PrepareSqliteSchema(db_);
        UseWriteAheadLog(db_);
    }

    std::string Describe() const override { return db_.Describe(); }

    // IMMEDIATE takes the write lock at once, so two writers never both read and then
    // deadlock on upgrading; the busy time-out queues them.
    void Begin() override { db_.Execute("BEGIN IMMEDIATE"); }
    void Commit() override { db_.Execute("COMMIT"); }
    void Rollback() noexcept override {
        // SQLite may already have rolled back by itself after some errors, such as a full disk;
        // autocommit is then on again and there is nothing to undo. The result of sqlite3_exec is
        // ignored because this must not throw, as Execute could.
        if (!sqlite3_get_autocommit(db_.handle())) {
            sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }

    std::optional<Job> FindJob(const std::string& name) override {
        SqliteStatement query(db_, "SELECT id, units FROM jobs WHERE name = ?");
        query.Bind(1, name);
        if (!query.Step()) return std::nullopt;
        Job job{name, ParseUnits(query.Text(1)).value_or(Units::Millimetres), {}};
        SqliteStatement locations(db_,
                                  "SELECT name, gauge_file, gauge_row, nominal, tmin, description "
                                  "FROM locations WHERE job_id = ? ORDER BY name");
        locations.Bind(1, query.Integer(0));
        while (locations.Step()) {
            job.locations.push_back(
                {locations.Text(0),
                 {static_cast<int>(locations.Integer(1)), static_cast<int>(locations.Integer(2))},
                 locations.Real(3),
                 locations.Real(4),
                 locations.Text(5)});
        }
        return job;
    }

    std::vector<std::string> JobNames() override {
        SqliteStatement query(db_, "SELECT name FROM jobs ORDER BY name");
        std::vector<std::string> names;
        while (query.Step()) names.push_back(query.Text(0));
        return names;
    }

    // Updates an existing job's row in place, since deleting it would cascade to its surveys; its
    // locations are replaced as a whole. Between Begin and Commit, a failed insert can still be
    // rolled back to the old locations.
    void PutJob(const Job& job) override {
        std::optional<std::int64_t> id = JobId(db_, job.name);
        if (id) {
            SqliteStatement update(db_, "UPDATE jobs SET units = ? WHERE id = ?");
            update.Bind(1, UnitsText(job.units)).Bind(2, *id).Run();
            SqliteStatement clear(db_, "DELETE FROM locations WHERE job_id = ?");
            clear.Bind(1, *id).Run();
        } else {
            SqliteStatement insert(db_, "INSERT INTO jobs (name, units) VALUES (?, ?)");
            insert.Bind(1, job.name).Bind(2, UnitsText(job.units)).Run();
            // Read before the locations go in, because their inserts change the last rowid too.
            id = sqlite3_last_insert_rowid(db_.handle());
        }
        InsertLocations(db_, *id, job);
    }

    // The schema's cascades remove the job's locations, surveys and readings with the row; an
    // unknown name throws NotFound.
    void DeleteJob(const std::string& name) override {
        SqliteStatement remove(db_, "DELETE FROM jobs WHERE id = ?");
        remove.Bind(1, RequireJobId(db_, name)).Run();
    }

    // Stores the survey row and then its readings, and returns the new id. The job must already
    // exist, and a second survey of the same job and date violates the unique key.
    SurveyId InsertSurvey(const Survey& survey) override {
        const std::int64_t jobId = RequireJobId(db_, survey.job);
        SqliteStatement insert(
            db_,
            "INSERT INTO surveys (job_id, survey_date, operator, header_job, header_date, "
            "header_operator, comment_1, comment_2, comment_3, comment_4, exact_file, "
            "measurement_count) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        insert.Bind(1, jobId)
            .Bind(2, FormatIsoDate(survey.date))
            .Bind(3, survey.operatorName)
            .Bind(4, survey.header.jobName)
            .Bind(5, survey.header.date)
            .Bind(6, survey.header.operatorName);
        for (int i = 0; i < 4; ++i) {
            const auto index = static_cast<std::size_t>(i);
            // Parameters 7 to 10 take the four comments, so i = 3 fills 10, just before the file
            // at 11. A list shorter than four binds empty views for the rest.
            insert.Bind(7 + i, index < survey.header.comments.size()
                                   ? std::string_view(survey.header.comments[index])
                                   : std::string_view());
        }
        // The measurement count is stored with the survey so that sorting by readings can use an
        // index instead of counting rows for each survey.
        insert.BindBlob(11, survey.exactFile)
            .Bind(12, std::int64_t{MeasurementCount(survey)})
            .Run();
        const SurveyId id = sqlite3_last_insert_rowid(db_.handle());
        InsertReadings(db_, id, survey.readings);
        return id;
    }

    std::optional<SurveyId> FindSurvey(const std::string& job, Date date) override {
        SqliteStatement query(db_,
                              "SELECT s.id FROM surveys s JOIN jobs j ON j.id = s.job_id "
                              "WHERE j.name = ? AND s.survey_date = ?");
        query.Bind(1, job).Bind(2, FormatIsoDate(date));
        if (!query.Step()) return std::nullopt;
        return query.Integer(0);
    }

    std::optional<Survey> LoadSurvey(SurveyId id) override {
        SqliteStatement query(
            db_,
            "SELECT j.name, s.survey_date, s.operator, s.header_job, s.header_date, "
            "s.header_operator, s.comment_1, s.comment_2, s.comment_3, s.comment_4, "
            "s.exact_file FROM surveys s JOIN jobs j ON j.id = s.job_id WHERE s.id = ?");
        query.Bind(1, id);
        if (!query.Step()) return std::nullopt;
        Survey survey;
        survey.id = id;
        survey.job = query.Text(0);
        survey.date = ParseIsoDate(query.Text(1)).value_or(Date{});
        survey.operatorName = query.Text(2);
        survey.header = {query.Text(3),
                         query.Text(4),
                         query.Text(5),
                         {query.Text(6), query.Text(7), query.Text(8), query.Text(9)}};
        survey.exactFile = query.Blob(10);
        survey.readings = LoadReadings(db_, id);
        return survey;
    }

    void DeleteSurvey(SurveyId id) override {
        SqliteStatement remove(db_, "DELETE FROM surveys WHERE id = ?");
        remove.Bind(1, id).Run();
        // sqlite3_changes counts the rows deleted directly, not those removed by cascades, so zero
        // means that the id matched nothing.
        if (sqlite3_changes(db_.handle()) == 0) {
            throw ArchiveError(Kind::NotFound, "the archive has no survey " + std::to_string(id));
        }
    }

    std::vector<SurveySummary> ListSurveys(const std::optional<std::string>& job) override {
        SqliteStatement query(db_, std::string(kSurveySummarySelect) +
                                       "WHERE ? IS NULL OR j.name = ? ORDER BY j.name, "
                                       "s.survey_date");
        // Without a job both parameters stay unbound, which SQLite treats as NULL, so the IS NULL
        // test lets every survey through.
        if (job) {
            query.Bind(1, *job).Bind(2, *job);
        }
        return Summaries(query);
    }

    std::int64_t CountSurveys(const std::string& filter) override {
        SqliteStatement query(db_, filter.empty()
                                       ? std::string("SELECT count(*) FROM surveys")
                                       : "SELECT count(*) FROM surveys s JOIN jobs j ON j.id = "
                                         "s.job_id WHERE " +
                                             std::string(kFilterCondition));
        if (!filter.empty()) query.Bind(1, FoldedFilter(filter));
        query.Step();
        return query.Integer(0);
    }

    // Gets up to limit surveys that follow after, or the first ones when after is empty. One
    // select is built per part of ConditionsAfter, and the sort and limit apply to their union as
    // a whole.
    std::vector<SurveySummary> ListSurveyPage(const SurveyListing& listing,
                                              const std::optional<SurveySummary>& after,
                                              int limit) override {
        std::string select;
        // The first page has no key to pass, so a single empty part makes the loop run once
        // without a key condition.
        for (const std::string& part :
             after ? ConditionsAfter(listing) : std::vector<std::string>{""}) {
            std::vector<std::string> conditions;
            if (!listing.filter.empty()) conditions.push_back(kFilterCondition);
            if (!part.empty()) conditions.push_back(part);
            if (!select.empty()) select += " UNION ALL ";
            select += kSurveySummarySelect + WhereClause(conditions);
        }
        SqliteStatement query(db_, select + " ORDER BY " + OrderOf(listing) + " LIMIT ?2");
        if (!listing.filter.empty()) query.Bind(1, FoldedFilter(listing.filter));
        query.Bind(2, std::int64_t{limit});
        if (after) BindAfter(query, listing.column, *after);
        return Summaries(query);
    }

    // Calls take for each measured reading whose slot belongs to a location of the job, by
    // location name and then date. Readings in a slot without a location are left out by the join,
    // and those without a thickness by the condition.
    void ForEachMeasurement(const std::string& job,
                            const std::function<void(const LocationMeasurement&)>& take) override {
        SqliteStatement query(
            db_,
            "SELECT l.name, s.survey_date, r.reading_text, r.thickness, s.operator "
            "FROM locations l JOIN surveys s ON s.job_id = l.job_id "
            "JOIN readings r ON r.survey_id = s.id AND r.gauge_file = l.gauge_file "
            "AND r.gauge_row = l.gauge_row "
            "WHERE l.job_id = ? AND r.thickness IS NOT NULL ORDER BY l.name, s.survey_date");
        query.Bind(1, RequireJobId(db_, job));
        // One object is refilled for every row, so a callback must copy what it wants to keep. It
        // runs while the query is still open.
        LocationMeasurement measurement;
        while (query.Step()) {
            measurement.location = query.Text(0);
            measurement.date = ParseIsoDate(query.Text(1)).value_or(Date{});
            measurement.text = query.Text(2);
            measurement.thickness = query.Real(3);
            measurement.operatorName = query.Text(4);
            take(measurement);
        }
    }

  private:
    SqliteConnection db_;
};

}  // namespace

std::unique_ptr<Archive> OpenSqliteArchive(const std::string& path, OpenMode mode) {
    return std::make_unique<SqliteArchive>(path, mode);
}

}  // namespace archive
