// Debug output. Every line printed is kept so that tests can read what a driver reported.
#pragma once

#include <string>
#include <vector>

#include "driver/kernel/KernelTypes.h"

ULONG DbgPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

namespace ksim {
std::vector<std::string> TakeDebugOutput();
}
