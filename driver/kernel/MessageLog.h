// Formatted lines kept for the tests to read; any thread may add to it.
#pragma once

#include <cstdarg>
#include <mutex>
#include <string>
#include <vector>

class MessageLog {
  public:
    void Add(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    // The lines added since the last call, oldest first.
    std::vector<std::string> Take();

  private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};
