#include <cstring>

#include "driver/Brx2com.h"
#include "driver/kernel/Interlocked.h"

namespace {
// Holds the capture lock for a scope; the read completion takes it at DISPATCH_LEVEL too.
class CaptureHold {
  public:
    explicit CaptureHold(PDEVICE_EXTENSION extension) : lock_(&extension->CaptureLock) {
        KeAcquireSpinLock(lock_, &irql_);
    }
    ~CaptureHold() { KeReleaseSpinLock(lock_, irql_); }
    CaptureHold(const CaptureHold&) = delete;
    CaptureHold& operator=(const CaptureHold&) = delete;

  private:
    PKSPIN_LOCK lock_;
    KIRQL irql_;
};
}  // namespace

VOID USB2SER_StartCapture(PDEVICE_EXTENSION DeviceExtension) {
    CaptureHold hold(DeviceExtension);
    std::memset(DeviceExtension->CaptureBuffer, 0, sizeof DeviceExtension->CaptureBuffer);
    InterlockedExchange(&DeviceExtension->CaptureLength, 0);
    WriteBooleanRelease(&DeviceExtension->CaptureMode, TRUE);
}

// Bytes beyond the buffer's size are dropped: the buffer holds the first ones of the capture.
BOOLEAN USB2SER_CaptureReceived(PDEVICE_EXTENSION DeviceExtension, const UCHAR* Data, ULONG Count) {
    CaptureHold hold(DeviceExtension);
    if (!ReadBooleanAcquire(&DeviceExtension->CaptureMode)) return FALSE;
    const ULONG at = ULONG(InterlockedRead(&DeviceExtension->CaptureLength));
    const ULONG room = CAPTURE_BUFFER_SIZE - at;
    const ULONG kept = Count < room ? Count : room;
    if (kept > 0) std::memcpy(DeviceExtension->CaptureBuffer + at, Data, kept);
    InterlockedExchange(&DeviceExtension->CaptureLength, LONG(at + kept));
    return TRUE;
}

// The length keeps its value until the next capture starts.
NTSTATUS USB2SER_TakeCapture(PDEVICE_EXTENSION DeviceExtension, PUCHAR Buffer, ULONG Length,
                             PULONG OutLength) {
    CaptureHold hold(DeviceExtension);
    const ULONG captured = ULONG(InterlockedRead(&DeviceExtension->CaptureLength));
    *OutLength = 0;
    if (Length < captured) return STATUS_BUFFER_TOO_SMALL;
    if (captured > 0) std::memcpy(Buffer, DeviceExtension->CaptureBuffer, captured);
    *OutLength = captured;
    WriteBooleanRelease(&DeviceExtension->CaptureMode, FALSE);
    return STATUS_SUCCESS;
}
