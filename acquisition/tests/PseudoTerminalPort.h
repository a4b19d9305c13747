// A pseudo-terminal whose master side plays the gauge, for the tests of what opens a serial
// port, and the other programs such a port meets: one alive, named in a lock file.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "acquisition/SerialLockFile.h"

inline bool SameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// A process that stays alive until the test ends it: the holder named in a lock file.
class OtherProgram {
  public:
    OtherProgram() : pid_(fork()) {
        if (pid_ == 0) {
            pause();
            _exit(0);
        }
    }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;
    ~OtherProgram() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_t Pid() const { return pid_; }

  private:
    pid_t pid_;
};

class PseudoTerminalPort {
  public:
    PseudoTerminalPort() : master_(posix_openpt(O_RDWR | O_NOCTTY)) {
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
            device_ = ptsname(master_);
        }
    }
    PseudoTerminalPort(const PseudoTerminalPort&) = delete;
    PseudoTerminalPort& operator=(const PseudoTerminalPort&) = delete;
    ~PseudoTerminalPort() {
        RemoveLockFile();
        HangUp();
    }

    bool Opened() const { return !device_.empty(); }
    const std::string& Device() const { return device_; }
    int Master() const { return master_; }

    // The gauge's side closes: the port sees a hang-up.
    void HangUp() {
        if (master_ >= 0) close(master_);
        master_ = -1;
    }

    termios Settings() const {
        termios settings{};
        tcgetattr(master_, &settings);
        return settings;
    }

    // A lock file naming `holder` in the folder serial programs take first when they may
    // write there; removed with the port.
    void WriteLockFile(pid_t holder) {
        const std::string folder = access("/var/lock", W_OK) == 0 ? "/var/lock" : "/tmp";
        lockFile_ = folder + "/" + SerialLockFileName(device_);
        std::ofstream(lockFile_) << "      " << holder << "\nother-program\n";
    }
    void RemoveLockFile() {
        if (!lockFile_.empty()) unlink(lockFile_.c_str());
        lockFile_.clear();
    }
    const std::string& LockFile() const { return lockFile_; }

  private:
    int master_;
    std::string device_;
    std::string lockFile_;
};
