// The lock files serial programs leave to keep each other off a port, in the form the desktop
// program's serial port library writes and honours: "LCK.." and the device's path below /dev
// ('/' as '_') in the first lock folder the user may write, holding the holder's process id,
// program name, host name, machine id and boot id on a line each, and locked with flock while
// held.
#pragma once

#include <string>

// "LCK.." and `canonicalPath` below /dev with '/' as '_': "LCK..ttyUSB0", "LCK..pts_3".
std::string SerialLockFileName(const std::string& canonicalPath);

// Whether a running program holds a lock file for the device at `canonicalPath` in any of the
// lock folders. A lock file whose process is gone and that nobody has locked is stale.
bool SerialLockFileHeld(const std::string& canonicalPath);

// This process's lock file for one device; removed by Release() or when destroyed.
class SerialLockFile {
  public:
    enum class Outcome {
        Taken,
        HeldByOther,  // a running program holds the device's lock file
        Failed,       // no lock file could be written; ErrorText() says why
    };

    SerialLockFile() = default;
    SerialLockFile(const SerialLockFile&) = delete;
    SerialLockFile& operator=(const SerialLockFile&) = delete;
    ~SerialLockFile();

    // Takes the lock file of the device at `canonicalPath`; a stale one is replaced.
    Outcome Take(const std::string& canonicalPath);
    void Release();
    const std::string& ErrorText() const { return errorText_; }

  private:
    Outcome Create(const std::string& path);

    std::string path_;
    int fd_ = -1;
    std::string errorText_;
};
