// What a select-configuration URB asks for: the configuration and, per interface, the pipes the
// configuration descriptor it carries gives that interface.
#pragma once

#include <vector>

#include "driver/kernel/Status.h"
#include "driver/kernel/Usb.h"

namespace usbhost {
struct SelectedPipe {
    UCHAR endpoint;
    USBD_PIPE_TYPE type;
    USHORT maximumPacketSize;
    UCHAR interval;
};

struct SelectedInterface {
    UCHAR number;
    UCHAR alternate;
    UCHAR interfaceClass, subClass, protocol;
    std::vector<SelectedPipe> pipes;
    SIZE_T offset;  // of its information block in the URB
};

struct Selection {
    UCHAR configurationValue = 0;
    std::vector<SelectedInterface> interfaces;
};

// Reads a select-configuration URB that carries a configuration descriptor. The URB's and the
// descriptor's own lengths bound every read; STATUS_INVALID_PARAMETER when an interface is
// missing from the descriptor, or an information block is malformed or too small for the
// interface's pipes.
NTSTATUS ReadSelection(const URB& urb, Selection& selection);
}  // namespace usbhost
