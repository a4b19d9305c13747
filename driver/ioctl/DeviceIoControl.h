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

// Device I/O control: looks the code up in the tables below and runs its handler, holding
// IoCount around it; an unknown code is STATUS_INVALID_PARAMETER, a buffer shorter than the
// code needs STATUS_BUFFER_TOO_SMALL. The output length is reported only on success.
//   IRQL   runs at PASSIVE_LEVEL (dispatch)
//   Owns   completes the request
//   Takes  a buffered device I/O control request for one of the driver's device objects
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
// A code's handler; its status completes the request.
//   IRQL   runs at PASSIVE_LEVEL, inside USB2SER_ProcessIOCTL with the device held
//   Owns   nothing; the buffer is the request's
//   Takes  a request whose lengths are at least the code's InNeeded and OutNeeded
using USB2SER_IOCTL_HANDLER = NTSTATUS(USB2SER_IOCTL& Request);

// A code with the input and output bytes its handler reads and writes at least.
struct USB2SER_IOCTL_CODE {
    ULONG Code;
    ULONG InNeeded;
    ULONG OutNeeded;
    USB2SER_IOCTL_HANDLER* Handler;
};

// The tables: standard serial codes, the driver's capture codes, chip access.
//   IRQL   any
//   Owns   nothing; the tables are constant and live as long as the driver
//   Takes  nothing
std::span<const USB2SER_IOCTL_CODE> USB2SER_SerialIoctlCodes();
std::span<const USB2SER_IOCTL_CODE> USB2SER_CaptureIoctlCodes();
std::span<const USB2SER_IOCTL_CODE> USB2SER_ChipIoctlCodes();

// Receive capture for a program that reads the chip through device I/O control. Each step runs
// under CaptureLock.
// Empties the capture buffer and enters capture mode.
//   IRQL   <= DISPATCH_LEVEL
//   Owns   nothing
//   Takes  a device held by the caller
VOID USB2SER_StartCapture(PDEVICE_EXTENSION DeviceExtension);
// In capture mode, appends what fits of the received bytes (the first CAPTURE_BUFFER_SIZE of
// the capture are kept) and returns TRUE; otherwise FALSE.
//   IRQL   <= DISPATCH_LEVEL (called from the read completion)
//   Owns   nothing; the bytes are copied
//   Takes  Data of Count bytes (null only with Count 0); a device held by the caller
BOOLEAN USB2SER_CaptureReceived(PDEVICE_EXTENSION DeviceExtension, const UCHAR* Data, ULONG Count);
// Copies the captured bytes out and leaves capture mode; STATUS_BUFFER_TOO_SMALL (nothing taken,
// still capturing) when they do not fit in `Length`.
//   IRQL   <= DISPATCH_LEVEL
//   Owns   nothing
//   Takes  Buffer of Length bytes (null only when nothing was captured); OutLength not null, set
//          to the bytes copied
NTSTATUS USB2SER_TakeCapture(PDEVICE_EXTENSION DeviceExtension, PUCHAR Buffer, ULONG Length,
                             PULONG OutLength);
