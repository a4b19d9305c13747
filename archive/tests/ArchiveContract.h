// The tests every archive database must pass, run once per database: each database gives a
// factory of fresh, empty archives. A new database joins with one instantiation:
//   INSTANTIATE_TEST_SUITE_P(Name, ArchiveContract, ::testing::Values(ArchiveBackend{...}));
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "archive/Archive.h"

namespace archive::testing {

// One empty archive for one test, removed when the object goes.
class ScratchArchive {
  public:
    virtual ~ScratchArchive() = default;
    // The URL that OpenArchive opens it with.
    virtual std::string Url() const = 0;
    // Writes `version` as the archive's schema version, as a newer program would.
    virtual void StampSchemaVersion(int version) = 0;
    // Turns the archive, with what it holds, back into one of schema version 1, as a program
    // of that time left it.
    virtual void RevertToFirstSchema() = 0;
};

struct ArchiveBackend {
    std::string name;
    std::function<std::unique_ptr<ScratchArchive>()> makeScratch;
};

inline std::string BackendName(const ::testing::TestParamInfo<ArchiveBackend>& info) {
    return info.param.name;
}

class ArchiveContract : public ::testing::TestWithParam<ArchiveBackend> {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A new connection to this test's archive.
    std::unique_ptr<Archive> Open() const;
    ScratchArchive& scratch() { return *scratch_; }
    // Writes a file in this test's own folder and returns its path.
    std::string WriteFile(const std::string& name, const std::string& bytes) const;

    std::unique_ptr<ScratchArchive> scratch_;
    std::unique_ptr<Archive> archive_;
    std::filesystem::path folder_;
};

}  // namespace archive::testing
