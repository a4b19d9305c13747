/*
 * Passes each debug message with its arguments to one shared log, from which tests take the
 * collected lines.
 */
#include "driver/kernel/Debug.h"

#include <cstdarg>

#include "driver/kernel/MessageLog.h"

namespace {
MessageLog output;
}  // namespace

ULONG DbgPrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    output.Add(format, args);
    va_end(args);
    return 0;
}

namespace ksim {
std::vector<std::string> TakeDebugOutput() { return output.Take(); }
}  // namespace ksim
