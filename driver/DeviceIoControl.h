// The tables of the device I/O control codes (declared in Brx2comServices.h). Each family of
// codes has its table; the dispatch routine refuses a request whose buffers are shorter than
// its code reads or writes before any handler runs.
#pragma once

#include <span>

#include "driver/Brx2com.h"

// One buffered request as its handler sees it.
struct USB2SER_IOCTL {
    PDEVICE_OBJECT DeviceObject;
    PDEVICE_EXTENSION Extension;
    PUCHAR Buffer;  // the input on entry, the output on return; null when both lengths are 0
    ULONG InLength;
    ULONG OutLength;
    ULONG Returned;  // output bytes; 0 unless the handler sets it
};
using USB2SER_IOCTL_HANDLER = NTSTATUS(USB2SER_IOCTL& Request);

// A code with the input and output bytes its handler reads and writes at least.
struct USB2SER_IOCTL_CODE {
    ULONG Code;
    ULONG InNeeded;
    ULONG OutNeeded;
    USB2SER_IOCTL_HANDLER* Handler;
};

std::span<const USB2SER_IOCTL_CODE> USB2SER_SerialIoctlCodes();
std::span<const USB2SER_IOCTL_CODE> USB2SER_CaptureIoctlCodes();
std::span<const USB2SER_IOCTL_CODE> USB2SER_ChipIoctlCodes();
