/*
 * Turns a library call result into a short English phrase for use in messages. The switch names
 * each enumerator and has no default label, so a compiler that warns about unhandled enumerators
 * can point at a newly added one. The results are string literals: a caller may keep the pointer
 * and must not free it.
 */
#include "driver/host/UsbLink.h"

namespace usbhost {
const char* UsbErrorName(UsbError error) {
    switch (error) {
        case UsbError::Success:
            return "success";
        case UsbError::Io:
            return "input/output error";
        case UsbError::InvalidParam:
            return "invalid parameter";
        case UsbError::Access:
            return "access denied";
        case UsbError::NoDevice:
            return "no such device (it may have been unplugged)";
        case UsbError::NotFound:
            return "not found";
        case UsbError::Busy:
            return "resource busy";
        case UsbError::Timeout:
            return "timed out";
        case UsbError::Overflow:
            return "overflow";
        case UsbError::Pipe:
            return "pipe error (stalled)";
        case UsbError::Interrupted:
            return "interrupted";
        case UsbError::NoMem:
            return "out of memory";
        case UsbError::NotSupported:
            return "not supported on this platform";
        case UsbError::Other:
            break;
    }
    // Reached by Other and by a number without an enumerator, such as UsbError(-50), so the caller
    // still gets a phrase and not a null pointer.
    return "other error";
}
}  // namespace usbhost
