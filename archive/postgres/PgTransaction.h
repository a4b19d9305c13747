// One unit of work = one SERIALIZABLE transaction. When a concurrent writer wins (a
// serialization failure or a deadlock) the work runs again from the start, so concurrent
// inspectors never see those failures; every other failure rolls back and reaches the caller.
#pragma once

#include <functional>

#include "archive/postgres/PgConnection.h"

namespace velta::pg {

enum class Isolation {
    Serializable,
    // Each statement sees what committed before it: for work that serialises itself with a lock.
    ReadCommitted,
};

void RunInTransaction(PgConnection& connection, const std::function<void()>& work,
                      Isolation isolation = Isolation::Serializable);

}  // namespace velta::pg
