/*
 * Collects formatted violation reports in one log shared by the process, which TakeViolations
 * reads out, while a bug check bypasses the log and ends the process.
 */
#include "driver/kernel/Violation.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "driver/kernel/MessageLog.h"

namespace {
MessageLog violations;
}  // namespace

void KeReportViolation(const char* format, ...) {
    va_list args;
    va_start(args, format);
    violations.Add(format, args);
    va_end(args);
}

VOID KeBugCheckEx(ULONG code, ULONG_PTR p1, ULONG_PTR p2, ULONG_PTR p3, ULONG_PTR p4) {
    // Printed before the abort, which runs no destructors.
    std::fprintf(stderr, "bug check 0x%X (%#lx, %#lx, %#lx, %#lx)\n", code, (unsigned long)p1,
                 (unsigned long)p2, (unsigned long)p3, (unsigned long)p4);
    std::abort();
}

namespace ksim {
std::vector<std::string> TakeViolations() { return violations.Take(); }
}  // namespace ksim
