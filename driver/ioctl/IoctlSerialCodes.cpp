// The standard serial codes: line coding and control lines of the port the device is set to,
// and the modem status of this device.
#include <atomic>
#include <cstring>

#include "driver/chip/ChipControl.h"
#include "driver/ioctl/DeviceIoControl.h"
#include "driver/kernel/Interlocked.h"
#include "driver/power/PowerManagement.h"

namespace {
// The serial-port driver's way of changing the line, on a copy of this device's block. The
// outcome is not reported: the code succeeds even when the port has no device.
NTSTATUS changeLine(USB2SER_IOCTL& request, UCHAR change, void (*edit)(PUCHAR, const UCHAR*)) {
    UCHAR block[SERIAL_STATE_SIZE];
    std::memcpy(block, request.Extension->SerialState, sizeof block);
    edit(block, request.Buffer);
    SetStateForSerport(block, change, InterlockedRead(&request.Extension->PortNumber));
    return STATUS_SUCCESS;
}

NTSTATUS setBaudRate(USB2SER_IOCTL& request) {
    return changeLine(request, SERIAL_CHANGE_BAUD_RATE, [](PUCHAR block, const UCHAR* input) {
        std::memcpy(block + SERIAL_STATE_BAUD_RATE, input, sizeof(ULONG));
    });
}

// Input: stop bits, parity, word length.
NTSTATUS setLineControl(USB2SER_IOCTL& request) {
    return changeLine(request, SERIAL_CHANGE_LINE_CONTROL, [](PUCHAR block, const UCHAR* input) {
        block[SERIAL_STATE_STOP_BITS] = input[0];
        block[SERIAL_STATE_PARITY] = input[1];
        block[SERIAL_STATE_DATA_BITS] = input[2];
    });
}

// A program that drives the lines wants the device powered: it is recorded at D0 first.
template <BOOLEAN (*SetLine)(BOOLEAN, LONG), BOOLEAN On>
NTSTATUS controlLine(USB2SER_IOCTL& request) {
    PDEVICE_EXTENSION extension = request.Extension;
    if (InterlockedRead(&extension->DevicePowerState) != PowerDeviceD0)
        SetPowerState(extension, PowerDeviceD0);
    SetLine(On, InterlockedRead(&extension->PortNumber));
    return STATUS_SUCCESS;
}

NTSTATUS getModemStatus(USB2SER_IOCTL& request) {
    const ULONG status = std::atomic_ref<USHORT>(request.Extension->LastModemStatus).load();
    std::memcpy(request.Buffer, &status, sizeof status);
    request.Returned = sizeof status;
    return STATUS_SUCCESS;
}

NTSTATUS startCapture(USB2SER_IOCTL& request) {
    USB2SER_StartCapture(request.Extension);
    return STATUS_SUCCESS;
}

constexpr USB2SER_IOCTL_CODE codes[] = {
    {IOCTL_SERIAL_SET_BAUD_RATE, sizeof(ULONG), 0, setBaudRate},
    {IOCTL_SERIAL_SET_LINE_CONTROL, 3, 0, setLineControl},
    {IOCTL_SERIAL_SET_DTR, 0, 0, controlLine<USB2SER_SetDTRState, TRUE>},
    {IOCTL_SERIAL_CLR_DTR, 0, 0, controlLine<USB2SER_SetDTRState, FALSE>},
    {IOCTL_SERIAL_SET_RTS, 0, 0, controlLine<USB2SER_SetRTSState, TRUE>},
    {IOCTL_SERIAL_CLR_RTS, 0, 0, controlLine<USB2SER_SetRTSState, FALSE>},
    {IOCTL_SERIAL_PURGE, 0, 0, startCapture},
    {IOCTL_SERIAL_GET_MODEMSTATUS, 0, sizeof(ULONG), getModemStatus},
};
}  // namespace

std::span<const USB2SER_IOCTL_CODE> USB2SER_SerialIoctlCodes() { return codes; }
