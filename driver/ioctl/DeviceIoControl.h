// brx2com's device I/O control: the dispatch routine, the tables of the codes (declared in
// Brx2comServices.h) and the receive capture some of them run. Each family of codes has its
// table; the dispatch routine refuses a request whose buffers are shorter than its code reads or
// writes before any handler runs.
#pragma once

#ifndef BRX2COM_PRIVATE_HEADERS
#error "a header private to brx2com: code outside the driver includes driver/Brx2comServices.h"
#endif

#include <span>

#include "driver/device/DeviceExtension.h"

DRIVER_DISPATCH_PAGED USB2SER_ProcessIOCTL;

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

// Receive capture for a program that reads the chip through device I/O control
// Empties the capture buffer and enters capture mode.
VOID USB2SER_StartCapture(PDEVICE_EXTENSION DeviceExtension);
// In capture mode, appends what fits of the received bytes and returns TRUE; otherwise FALSE.
BOOLEAN USB2SER_CaptureReceived(PDEVICE_EXTENSION DeviceExtension, const UCHAR* Data, ULONG Count);
// Copies the captured bytes out and leaves capture mode; STATUS_BUFFER_TOO_SMALL (nothing taken,
// still capturing) when they do not fit in `Length`.
NTSTATUS USB2SER_TakeCapture(PDEVICE_EXTENSION DeviceExtension, PUCHAR Buffer, ULONG Length,
                             PULONG OutLength);
