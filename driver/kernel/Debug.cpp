#include "driver/kernel/Debug.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>

namespace {
std::mutex outputMutex;
std::vector<std::string> output;
}  // namespace

ULONG DbgPrint(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard lock(outputMutex);
    output.emplace_back(text);
    return 0;
}

namespace ksim {
std::vector<std::string> TakeDebugOutput() {
    std::lock_guard lock(outputMutex);
    return std::exchange(output, {});
}
}  // namespace ksim
