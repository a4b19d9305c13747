#include "driver/chip/ChipControl.h"
#include "driver/kernel/Irql.h"
#include "driver/naming/PortNaming.h"
#include "driver/serial/SerialServices.h"

namespace {
constexpr UCHAR SEQUENCES_ENABLED = 0x04;  // register 1
constexpr UCHAR OPEN_READY = 0x08;         // register 1, polled while opening
constexpr UCHAR OPEN_DONE = 0x40;          // register 2, set once the chip is ready
constexpr UCHAR KEEP_LOW_BITS = 0x3F;      // register 2, cleared of 0x80 and 0x40 on close
constexpr int OPEN_POLLS = 10;
constexpr LONGLONG CLOSE_PULSE = 250;  // ms
constexpr LONGLONG CLOSE_SETTLE = 200;
constexpr LONGLONG OPEN_POLL_INTERVAL = 100;

void waitMilliseconds(LONGLONG milliseconds) {
    LARGE_INTEGER interval{-milliseconds * 10000};  // relative, 100-ns units
    KeDelayExecutionThread(KernelMode, FALSE, &interval);
}

// The extension of a type-2 chip whose register 1 (read into the cache) enables the sequences;
// null otherwise.
PDEVICE_EXTENSION sequenceTarget(PDEVICE_OBJECT device) {
    PDEVICE_EXTENSION extension = USB2SER_Extension(device);
    if (extension->ChipType != CHIP_TYPE_2) return nullptr;
    USB2SER_GetDCR_NoCOM(extension, 1);
    if ((extension->RegisterCache[1] & SEQUENCES_ENABLED) == 0) return nullptr;
    return extension;
}

void runCloseSequence(PDEVICE_EXTENSION extension, LONG port) {
    UCHAR* cache = extension->RegisterCache;
    USB2SER_SetDTRState(FALSE, port);
    USB2SER_GetDCR_NoCOM(extension, 2);
    cache[1] &= UCHAR(~SEQUENCES_ENABLED);
    USB2SER_SetDCR_NoCOM(extension, 1);
    waitMilliseconds(CLOSE_PULSE);
    cache[1] |= SEQUENCES_ENABLED;
    USB2SER_SetDCR_NoCOM(extension, 1);
    cache[2] &= KEEP_LOW_BITS;
    USB2SER_SetDCR_NoCOM(extension, 2);
    USB2SER_SetDTRState(TRUE, port);
    waitMilliseconds(CLOSE_SETTLE);
}

void runOpenSequence(PDEVICE_EXTENSION extension) {
    UCHAR* cache = extension->RegisterCache;
    for (int poll = 0; poll < OPEN_POLLS; ++poll) {
        USB2SER_GetDCR_NoCOM(extension, 1);
        const UCHAR value = cache[1];
        waitMilliseconds(OPEN_POLL_INTERVAL);
        if (value & OPEN_READY) {
            cache[2] |= OPEN_DONE;
            USB2SER_SetDCR_NoCOM(extension, 2);
            return;
        }
    }
}
}  // namespace

// The device is held for the whole sequence, waits included.
BOOLEAN USB2SER_MBUSConf1(LONG Port) {
    PAGED_CODE();
    PortServiceGuard guard(Port);
    if (guard.Device() == nullptr) return FALSE;
    if (PDEVICE_EXTENSION extension = sequenceTarget(guard.Device()))
        runCloseSequence(extension, Port);
    return TRUE;
}

BOOLEAN USB2SER_MBUSConf2(LONG Port) {
    PAGED_CODE();
    PortServiceGuard guard(Port);
    if (guard.Device() == nullptr) return FALSE;
    if (PDEVICE_EXTENSION extension = sequenceTarget(guard.Device())) runOpenSequence(extension);
    return TRUE;
}
