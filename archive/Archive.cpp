#include "archive/Archive.h"

namespace archive {

std::string NewerSchemaMessage(const std::string& archive, int found) {
    return "the " + archive + " has schema version " + std::to_string(found) + ", newer than the " +
           std::to_string(kSchemaVersion) +
           " this velta-cli knows; it was left untouched: use a newer velta-cli";
}

}  // namespace archive
