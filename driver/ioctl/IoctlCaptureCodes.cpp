// The driver's own codes: a receive capture run by a program without the serial-port driver,
// the port number the other codes address, and the device node.
#include <cstring>

#include "driver/ioctl/DeviceIoControl.h"
#include "driver/kernel/Clock.h"
#include "driver/kernel/Interlocked.h"
#include "driver/naming/PortNaming.h"
#include "driver/power/PowerManagement.h"
#include "driver/transfer/Transfers.h"

namespace {
constexpr LONG PORT_STOPPED_POWER_STATE = 5;          // DevicePowerState of a port stopped here
constexpr ULONGLONG stopWaitLimit = 2000ULL * 10000;  // 2 s
constexpr ULONGLONG cancelRound = 10ULL * 10000;      // 10 ms

// Capture mode is entered here even when the port has no device.
NTSTATUS startTransfers(USB2SER_IOCTL& request) {
    WriteBooleanRelease(&request.Extension->CaptureMode, TRUE);
    PortServiceGuard guard(InterlockedRead(&request.Extension->PortNumber));
    PDEVICE_OBJECT device = guard.Device();
    if (device == nullptr) return STATUS_INVALID_PARAMETER;
    WriteBooleanRelease(&USB2SER_Extension(device)->PortIsOpen, TRUE);
    USB2SER_StartIdleChain(device, PIPE_KIND_STATUS, STATUS_TRANSFER_LENGTH);
    USB2SER_StartIdleChain(device, PIPE_KIND_READ, READ_TRANSFER_LENGTH);
    return STATUS_SUCCESS;
}

// A completion that settled its transfer just before the cancellation came may have started the
// next one: each round cancels again, until the transfers and the control requests are idle or
// the time is up.
void cancelChainsUntilIdle(PDEVICE_EXTENSION extension) {
    PVOID idle[] = {&extension->DataIdleEvent, &extension->CtrlIdleEvent};
    const ULONGLONG start = KeQueryInterruptTime();
    for (ULONGLONG waited = 0; waited < stopWaitLimit; waited = KeQueryInterruptTime() - start) {
        CancelTheIrp(extension, PIPE_KIND_STATUS);
        CancelTheIrp(extension, PIPE_KIND_READ);
        const ULONGLONG left = stopWaitLimit - waited;
        LARGE_INTEGER round{-LONGLONG(left < cancelRound ? left : cancelRound)};
        if (KeWaitForMultipleObjects(2, idle, WaitAll, Executive, KernelMode, FALSE, &round,
                                     nullptr) != STATUS_TIMEOUT)
            return;
    }
}

NTSTATUS stopTransfers(USB2SER_IOCTL& request) {
    PDEVICE_EXTENSION extension = request.Extension;
    cancelChainsUntilIdle(extension);
    SetPowerState(extension, PORT_STOPPED_POWER_STATE);
    WriteBooleanRelease(&extension->PortIsOpen, FALSE);
    return STATUS_SUCCESS;
}

NTSTATUS nothing(USB2SER_IOCTL&) { return STATUS_SUCCESS; }

NTSTATUS fetchCapture(USB2SER_IOCTL& request) {
    return USB2SER_TakeCapture(request.Extension, request.Buffer, request.OutLength,
                               &request.Returned);
}

// Port numbers run from 0: a negative one would address no port and index before the tables.
NTSTATUS setPortNumber(USB2SER_IOCTL& request) {
    const auto port = static_cast<signed char>(request.Buffer[0]);
    if (port < 0) return STATUS_INVALID_PARAMETER;
    InterlockedExchange(&request.Extension->PortNumber, port);
    return STATUS_SUCCESS;
}

NTSTATUS getDevNode(USB2SER_IOCTL& request) {
    const DEVNODE devNode = request.Extension->DevNode;
    std::memcpy(request.Buffer, &devNode, sizeof devNode);
    request.Returned = sizeof devNode;
    return STATUS_SUCCESS;
}

constexpr USB2SER_IOCTL_CODE codes[] = {
    {IOCTL_USB2SER_CAPTURE_START, 0, 0, startTransfers},
    {IOCTL_USB2SER_CAPTURE_STOP, 0, 0, stopTransfers},
    {IOCTL_USB2SER_NOTHING, 0, 0, nothing},
    {IOCTL_USB2SER_CAPTURE_FETCH, 0, 0, fetchCapture},  // its length depends on the capture
    {IOCTL_USB2SER_SET_PORT_NUMBER, 1, 0, setPortNumber},
    {IOCTL_USB2SER_GET_DEVNODE, 0, sizeof(DEVNODE), getDevNode},
};
}  // namespace

std::span<const USB2SER_IOCTL_CODE> USB2SER_CaptureIoctlCodes() { return codes; }
