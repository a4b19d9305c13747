/*
 * Formats each message before taking the lock, cutting it at 511 characters, and hands over the
 * collected lines by swapping in an empty list.
 */
#include "driver/kernel/MessageLog.h"

#include <cstdio>
#include <utility>

void MessageLog::Add(const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    std::lock_guard lock(mutex_);
    lines_.emplace_back(text);
}

std::vector<std::string> MessageLog::Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
}
