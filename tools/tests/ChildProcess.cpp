/*
 * Starts a program with its standard output and standard error on two pipes and gathers what it
 * writes until it ends. The constructor spawns it; the waiting methods poll a pipe and append to
 * out_ or err_, so text read while waiting still appears in the final result. Wait reads both
 * pipes to their end or the deadline and then reaps the process. It gives up pid_, so it comes
 * last and once, either directly or through Stop, StopWith or Kill.
 */
#include "tools/tests/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as no limit. The cast truncates, so 0.9 ms
// left already counts as passed.
int RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reads whatever is waiting on `fd` into `text`; false at end of file.
bool Drain(int fd, std::string& text) {
    std::array<char, 4096> buffer{};
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count <= 0) return false;
    text.append(buffer.data(), static_cast<std::size_t>(count));
    return true;
}

pid_t Spawn(const std::string& path, const std::vector<std::string>& args, int& outFd, int& errFd) {
    int outPipe[2];
    int errPipe[2];
    // The close-on-exec flag keeps the original pipe ends out of the program; the copies dup2
    // makes on descriptors 1 and 2 do not carry it and survive.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot create pipes");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    // The parent gives up its write ends below, or reads would never reach end of file after the
    // program exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (failed != 0) throw std::runtime_error("cannot start " + path);
    outFd = outPipe[0];
    errFd = errPipe[0];
    return pid;
}

// Collects both outputs until the program closes them or the deadline passes.
void Collect(int outFd, int errFd, std::string& out, std::string& err, Clock::time_point deadline) {
    std::array<pollfd, 2> fds{{{outFd, POLLIN, 0}, {errFd, POLLIN, 0}}};
    while ((fds[0].fd >= 0 || fds[1].fd >= 0) && RemainingMs(deadline) > 0) {
        if (::poll(fds.data(), fds.size(), RemainingMs(deadline)) <= 0) continue;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // A closed pipe may report only POLLHUP, so any event leads to a read, which then
            // returns 0 and ends that stream.
            if (fds[i].fd >= 0 && fds[i].revents != 0 && !Drain(fds[i].fd, i == 0 ? out : err)) {
                // poll skips negative descriptors, so the other stream can go on alone; the real
                // descriptor stays open for the destructor.
                fds[i].fd = -1;
            }
        }
    }
}

// waitpid has no time limit of its own; SIGKILL, which cannot be caught, is what bounds the wait
// after a deadline.
int Reap(pid_t pid, bool kill) {
    if (kill) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string ToolPath(const std::string& name) { return std::string(VELTA_TOOLS_DIR) + "/" + name; }

ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                         std::chrono::milliseconds limit) {
    BackgroundProgram program(path, args);
    return program.Wait(limit);
}

BackgroundProgram::BackgroundProgram(const std::string& path,
                                     const std::vector<std::string>& args) {
    pid_ = Spawn(path, args, outFd_, errFd_);
}

BackgroundProgram::~BackgroundProgram() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        Reap(pid_, false);
    }
    if (outFd_ >= 0) ::close(outFd_);
    if (errFd_ >= 0) ::close(errFd_);
}

std::string BackgroundProgram::FirstLine(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (out_.find('\n') == std::string::npos && RemainingMs(deadline) > 0) {
        pollfd waiting{outFd_, POLLIN, 0};
        if (::poll(&waiting, 1, RemainingMs(deadline)) > 0 && !Drain(outFd_, out_)) break;
    }
    const auto end = out_.find('\n');
    return end == std::string::npos ? std::string() : out_.substr(0, end);
}

bool BackgroundProgram::WaitUntilHolding(const std::string& path,
                                         std::chrono::milliseconds limit) const {
    const auto deadline = Clock::now() + limit;
    const std::filesystem::path descriptors = "/proc/" + std::to_string(pid_) + "/fd";
    do {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(descriptors, error)) {
            // The kernel's link names the opened file itself, so `path` must be the resolved name,
            // not a symlink to it.
            if (std::filesystem::read_symlink(entry.path(), error) == path) return true;
        }
        ::usleep(20'000);
    } while (RemainingMs(deadline) > 0);
    return false;
}

bool BackgroundProgram::WaitForError(const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (err_.find(text) == std::string::npos && RemainingMs(deadline) > 0) {
        pollfd waiting{errFd_, POLLIN, 0};
        if (::poll(&waiting, 1, RemainingMs(deadline)) > 0 && !Drain(errFd_, err_)) break;
    }
    return err_.find(text) != std::string::npos;
}

ProgramResult BackgroundProgram::Stop(std::chrono::milliseconds limit) {
    return StopWith(SIGTERM, limit);
}

ProgramResult BackgroundProgram::StopWith(int signal, std::chrono::milliseconds limit) {
    if (pid_ > 0) ::kill(pid_, signal);
    return Wait(limit);
}

ProgramResult BackgroundProgram::Kill(std::chrono::milliseconds limit) {
    return StopWith(SIGKILL, limit);
}

ProgramResult BackgroundProgram::Wait(std::chrono::milliseconds limit) {
    ProgramResult result;
    const auto deadline = Clock::now() + limit;
    Collect(outFd_, errFd_, out_, err_, deadline);
    // Time left means both outputs closed by themselves; otherwise the program is sent SIGKILL,
    // and one that was still running gives exit code -1.
    result.exitCode = Reap(pid_, RemainingMs(deadline) == 0);
    // A reaped process id may be given to another process, so the destructor must not signal it.
    pid_ = -1;
    result.out = out_;
    result.err = err_;
    return result;
}
