/*
 * Keeps the first received bytes of a capture in the device extension until a program takes them.
 * Starting empties the buffer and sets the mode, receiving appends while the mode is set, and
 * taking copies the bytes out and clears it. All three share the buffer, its length and the mode,
 * and each holds CaptureLock for its whole body, so no append can fall between the copy and the
 * end of the mode.
 */
#include <cstring>

#include "driver/ioctl/DeviceIoControl.h"
#include "driver/kernel/Interlocked.h"

VOID USB2SER_StartCapture(PDEVICE_EXTENSION DeviceExtension) {
    ksim::SpinLockGuard hold(DeviceExtension->CaptureLock);
    std::memset(DeviceExtension->CaptureBuffer, 0, sizeof DeviceExtension->CaptureBuffer);
    InterlockedExchange(&DeviceExtension->CaptureLength, 0);
    WriteBooleanRelease(&DeviceExtension->CaptureMode, TRUE);
}

// Bytes beyond the buffer's size are dropped: the buffer holds the first ones of the capture.
BOOLEAN USB2SER_CaptureReceived(PDEVICE_EXTENSION DeviceExtension, const UCHAR* Data, ULONG Count) {
    ksim::SpinLockGuard hold(DeviceExtension->CaptureLock);
    if (!ReadBooleanAcquire(&DeviceExtension->CaptureMode)) return FALSE;
    const ULONG at = ULONG(InterlockedRead(&DeviceExtension->CaptureLength));
    // kept is capped by room, so an append never raises the length past the buffer size and this
    // unsigned subtraction does not wrap: with 10 bytes of room and a Count of 25, 10 are stored.
    const ULONG room = CAPTURE_BUFFER_SIZE - at;
    const ULONG kept = Count < room ? Count : room;
    if (kept > 0) std::memcpy(DeviceExtension->CaptureBuffer + at, Data, kept);
    InterlockedExchange(&DeviceExtension->CaptureLength, LONG(at + kept));
    return TRUE;
}

// The length keeps its value until the next capture starts.
NTSTATUS USB2SER_TakeCapture(PDEVICE_EXTENSION DeviceExtension, PUCHAR Buffer, ULONG Length,
                             PULONG OutLength) {
    ksim::SpinLockGuard hold(DeviceExtension->CaptureLock);
    const ULONG captured = ULONG(InterlockedRead(&DeviceExtension->CaptureLength));
    *OutLength = 0;
    // The mode stays set here, so the capture may grow further and a retry may need a still larger
    // buffer.
    if (Length < captured) return STATUS_BUFFER_TOO_SMALL;
    if (captured > 0) std::memcpy(Buffer, DeviceExtension->CaptureBuffer, captured);
    *OutLength = captured;
    WriteBooleanRelease(&DeviceExtension->CaptureMode, FALSE);
    return STATUS_SUCCESS;
}
