#include "driver/kernel/Violation.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace {
std::mutex violationsMutex;
std::vector<std::string> violations;
}  // namespace

void KeReportViolation(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard lock(violationsMutex);
    violations.emplace_back(text);
}

VOID KeBugCheckEx(ULONG code, ULONG_PTR p1, ULONG_PTR p2, ULONG_PTR p3, ULONG_PTR p4) {
    std::fprintf(stderr, "bug check 0x%X (%#lx, %#lx, %#lx, %#lx)\n", code, (unsigned long)p1,
                 (unsigned long)p2, (unsigned long)p3, (unsigned long)p4);
    std::abort();
}

namespace ksim {
std::vector<std::string> TakeViolations() {
    std::lock_guard lock(violationsMutex);
    return std::exchange(violations, {});
}
}  // namespace ksim
