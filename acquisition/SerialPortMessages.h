// What a download tells the user when the serial port fails: one wording for the command line's
// serial line and the desktop program's serial link. Each names the path the user gave, says
// what happened and what to do.
#pragma once

#include <string>

enum class SerialOpenProblem {
    NoSuchDevice,
    NotSerialDevice,
    NoPermission,
    InUse,
    NoLockFile,  // the lock file could not be written; why goes in `detail`
    Other,  // the system's own words go in `detail`
};

// "cannot open the serial port PATH: " and the reason with its advice.
std::string SerialOpenFailureText(const std::string& requestedPath, SerialOpenProblem problem,
                                  const std::string& detail = {});

// The line failed while open (the other end hung up, the cable was pulled).
std::string SerialConnectionLostText(const std::string& requestedPath);

std::string SerialNotOpenText(const std::string& requestedPath);
std::string SerialSendFailureText(const std::string& requestedPath, const std::string& detail);
