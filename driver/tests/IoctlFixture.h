// A started cable that a program drives through device I/O control on the driver's own device
// object.
#pragma once

#include "driver/tests/ChipControlFixture.h"
#include "driver/tests/IoctlRequest.h"

class IoctlTest : public ChipControlTest {
  protected:
    IoctlReply Ioctl(ULONG code, std::vector<UCHAR> input, ULONG outLength,
                     BOOLEAN internal = FALSE) {
        return SendIoctl(fdo, code, std::move(input), outLength, internal);
    }
    // A request without input.
    IoctlReply Ioctl(ULONG code, ULONG outLength = 0) { return Ioctl(code, {}, outLength); }
};
