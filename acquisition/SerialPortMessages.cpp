/*
 * Builds the serial port error texts as plain strings, with no state and no system calls. Each
 * public function puts the path the user gave into a fixed sentence; the one for a failed open
 * also turns the problem code into a reason with advice. Callers must turn errno into words
 * themselves and pass them as the detail.
 */
#include "acquisition/SerialPortMessages.h"

namespace {

// The detail appears only for NoLockFile and Other; the remaining problems have fixed wording and
// drop it.
std::string OpenFailureReason(SerialOpenProblem problem, const std::string& detail) {
    switch (problem) {
        case SerialOpenProblem::NoSuchDevice:
            return "no such device; check that the cable is plugged in and the device path is "
                   "right";
        case SerialOpenProblem::NotSerialDevice:
            return "it is not a serial device";
        case SerialOpenProblem::NoPermission:
            return "permission denied; ask for access to the port (for example membership of "
                   "the dialout group)";
        case SerialOpenProblem::InUse:
            return "it is in use by another program; close that program first";
        case SerialOpenProblem::NoLockFile:
            return detail +
                   "; serial programs need a lock folder they may write, such as /var/lock";
        // Leaves the switch instead of returning, so the general advice below ends the function
        // for this case.
        case SerialOpenProblem::Other:
            break;
    }
    // The system's words say what failed but not what to do.
    return detail + "; make sure it is the serial port of the gauge's cable";
}

}  // namespace

// InUse on /dev/ttyUSB0 gives "cannot open the serial port /dev/ttyUSB0: it is in use by another
// program; close that program first".
std::string SerialOpenFailureText(const std::string& requestedPath, SerialOpenProblem problem,
                                  const std::string& detail) {
    std::string text = "cannot open the serial port ";
    text.append(requestedPath).append(": ").append(OpenFailureReason(problem, detail));
    return text;
}

std::string SerialConnectionLostText(const std::string& requestedPath) {
    std::string text = "the connection to the gauge was lost on ";
    text.append(requestedPath).append("; check the cable and the gauge, then download again");
    return text;
}

std::string SerialNotOpenText(const std::string& requestedPath) {
    std::string text = "cannot send to the gauge: the serial port ";
    text.append(requestedPath).append(" is not open");
    return text;
}

std::string SerialSendFailureText(const std::string& requestedPath, const std::string& detail) {
    std::string text = "cannot send to the gauge on ";
    text.append(requestedPath).append(": ").append(detail);
    return text;
}
