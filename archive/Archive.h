// The storage interface of the archive. SQLite and PostgreSQL each implement it; everything
// above it (validation, figures, files, the command line) is shared, so both behave the same.
//
// Every call may throw ArchiveError. Writes happen only inside a transaction (Transaction
// below); what the transaction wrote is either all committed or not there at all.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/Model.h"
#include "archive/SurveyListing.h"

namespace archive {

// The schema this program writes. An archive with a newer one is refused untouched; an older
// one is migrated forward when it is opened.
inline constexpr int kSchemaVersion = 2;

class ArchiveError : public std::runtime_error {
  public:
    enum class Kind {
        Refused,        // the request does not fit what the archive holds; nothing changed
        NotFound,       // no such job or survey
        NewerSchema,    // written by a newer program: never touched
        CannotOpen,     // missing, unreachable, not an archive, no permission
        NeedsPassword,  // the server wants a password that ~/.pgpass does not give
        ReadOnly,       // the archive or its folder cannot be written
        Full,           // the disk or the database is full
        Busy,           // another writer held the archive longer than the busy time-out
        ConnectionLost,
        Storage,  // any other failure of the database
    };

    ArchiveError(Kind kind, const std::string& message)
        : std::runtime_error(message), kind_(kind) {}

    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

// The one-line message for an archive whose schema is newer than this program's.
std::string NewerSchemaMessage(const std::string& archive, int found);

class Archive {
  public:
    virtual ~Archive() = default;

    // Which archive this is, for messages: "SQLite archive /path" and the like.
    virtual std::string Describe() const = 0;

    // Write transactions. Begin waits for other writers (up to the busy time-out) and throws
    // Busy after that; Rollback never throws.
    virtual void Begin() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() noexcept = 0;

    // Jobs with their locations (sorted by location id).
    virtual std::optional<Job> FindJob(const std::string& name) = 0;
    virtual std::vector<std::string> JobNames() = 0;  // sorted
    // Creates the job or sets its units and replaces all of its locations; surveys stay.
    virtual void PutJob(const Job& job) = 0;
    // Deletes the job, its locations and its surveys.
    virtual void DeleteJob(const std::string& name) = 0;

    // Surveys. InsertSurvey stores the survey with its readings (the job must exist) and
    // returns its new id; survey.id is ignored.
    virtual SurveyId InsertSurvey(const Survey& survey) = 0;
    virtual std::optional<SurveyId> FindSurvey(const std::string& job, Date date) = 0;
    virtual std::optional<Survey> LoadSurvey(SurveyId id) = 0;  // readings sorted by slot
    virtual void DeleteSurvey(SurveyId id) = 0;
    // Sorted by job, then date; every job when `job` is empty.
    virtual std::vector<SurveySummary> ListSurveys(const std::optional<std::string>& job) = 0;
    // The surveys a listing's filter matches, and up to `limit` of them in the listing's order
    // that come after `after` (the last survey of the page before; from the start when empty).
    // Ties in the sorted column go by id (a job's surveys by date), so pages never overlap, and
    // a page is found through an index whatever the column: the readings are counted when a
    // survey is stored.
    virtual std::int64_t CountSurveys(const std::string& filter) = 0;
    virtual std::vector<SurveySummary> ListSurveyPage(const SurveyListing& listing,
                                                      const std::optional<SurveySummary>& after,
                                                      int limit) = 0;

    // The measurements at the job's locations (readings at their slots that are
    // measurements), ordered by location id and then date. Streams: nothing is gathered.
    virtual void ForEachMeasurement(
        const std::string& job, const std::function<void(const LocationMeasurement&)>& take) = 0;
};

// Holds a write transaction for a scope: rolled back unless Commit was called.
class Transaction {
  public:
    explicit Transaction(Archive& archive) : archive_(archive) { archive_.Begin(); }
    ~Transaction() {
        if (!done_) archive_.Rollback();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void Commit() {
        archive_.Commit();
        done_ = true;
    }

  private:
    Archive& archive_;
    bool done_ = false;
};

}  // namespace archive
