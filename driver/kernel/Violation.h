// Faults a real kernel would punish (blocking at DISPATCH_LEVEL, double completion, freeing
// unknown memory, ...). They are recorded instead of halting, so that the test that caused one
// fails in its own tear-down with the text that says what went wrong.
#pragma once

#include <string>
#include <vector>

#include "driver/kernel/KernelTypes.h"

void KeReportViolation(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Ends the simulated system at once, as the kernel's stop screen would.
[[noreturn]] VOID KeBugCheckEx(ULONG code, ULONG_PTR p1, ULONG_PTR p2, ULONG_PTR p3, ULONG_PTR p4);

namespace ksim {
std::vector<std::string> TakeViolations();
}
