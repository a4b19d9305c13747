// Runs the command-line programs from the end-to-end tests: their output is captured and a
// program that hangs is killed, so a fault shows as a failed test rather than a stuck suite.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

struct ProgramResult {
    int exitCode = -1;  // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// The path of a program built next to the tests.
std::string ToolPath(const std::string& name);

ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                         std::chrono::milliseconds limit = std::chrono::seconds(30));

// A program left running in the background; stopped (SIGTERM) when the object goes away.
class BackgroundProgram {
  public:
    BackgroundProgram(const std::string& path, const std::vector<std::string>& args);
    ~BackgroundProgram();
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    // The first line of standard output, or "" when none came within `limit`.
    std::string FirstLine(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Waits until the program has `path` open; false if it has not within `limit`.
    bool WaitUntilHolding(const std::string& path,
                          std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // Waits until the program's standard error holds `text`; false if it has not within `limit`.
    bool WaitForError(const std::string& text,
                      std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Waits for the program to end by itself and returns its result.
    ProgramResult Wait(std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Asks the program to stop (SIGTERM) and returns its result.
    ProgramResult Stop(std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Sends `signal` and returns the program's result once it ended.
    ProgramResult StopWith(int signal, std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Kills the program outright (SIGKILL), as a crash or power cut would, and returns its result.
    ProgramResult Kill(std::chrono::milliseconds limit = std::chrono::seconds(30));

  private:
    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
};
