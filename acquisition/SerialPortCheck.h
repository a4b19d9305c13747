// Whether a serial port exists and is free, found out without configuring it: the port may be
// in use by a program that took no lock, and opening it the way a download does would change
// that program's line settings under it.
#pragma once

#include <string>

enum class SerialPortState {
    Free,
    Missing,        // no such path
    NotSerialPort,  // not a terminal device
    NoPermission,   // the user may not read and write it
    InUse,          // exclusive mode, a lock or a lock file of a running program holds it
};

// The device `devicePath` leads to, every symbolic link resolved ("" when there is none): the
// one name of a port, so that two paths to it cannot both take it.
std::string CanonicalDevicePath(const std::string& devicePath);

// Looks at the device `devicePath` leads to (symlinks resolved, as a download opens it): opens
// it read-only and non-blocking without making it the controlling terminal, checks its
// exclusive flag, a lock on it and the lock files serial programs honour, and closes it at once.
// Nothing is written to the port and its settings stay as they are.
SerialPortState CheckSerialPort(const std::string& devicePath);
