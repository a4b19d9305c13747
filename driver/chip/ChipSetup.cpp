/*
 * Loads the chip's three registers with their start values and sends two requests that only type 2
 * chips take. The ChipType in the device extension decides in each routine, so it must be set
 * before any of them is called.
 */
#include "driver/chip/ChipControl.h"
#include "driver/kernel/Irql.h"
#include "driver/usb/UsbRequests.h"

namespace {
constexpr USHORT SET_FLOW_THRESHOLD = 0x0B0B;
constexpr USHORT DATA_PIPE_RESET_SET = 0x0909;
constexpr USHORT DATA_PIPE_RESET_CLEAR = 0x0808;

struct InitialRegisters {
    UCHAR reg0, reg1, reg2;
};
constexpr InitialRegisters classicChip = {0x01, 0x00, 0x24};
constexpr InitialRegisters typeTwoChip = {0x01, 0x00, 0x44};
}  // namespace

NTSTATUS USB2SER_InitHW(PDEVICE_OBJECT DeviceObject) {
    PAGED_CODE();
    // The two sets differ in register 2 alone, 0x44 for type 2 and 0x24 for the rest.
    const InitialRegisters& initial =
        USB2SER_Extension(DeviceObject)->ChipType == CHIP_TYPE_2 ? typeTwoChip : classicChip;
    USB2SER_WriteRegister(DeviceObject, 0, initial.reg0);
    USB2SER_WriteRegister(DeviceObject, 1, initial.reg1);
    return USB2SER_WriteRegister(DeviceObject, 2, initial.reg2);
}

NTSTATUS USB2SER_SetFlowThreshold(PDEVICE_OBJECT DeviceObject, ULONG Threshold) {
    PAGED_CODE();
    if (USB2SER_Extension(DeviceObject)->ChipType != CHIP_TYPE_2) return STATUS_NOT_SUPPORTED;
    // Only the low byte is sent: a Threshold of 0x120 goes out as 0x20.
    return USB2SER_VendorRequest(DeviceObject, FALSE, SET_FLOW_THRESHOLD, USHORT(Threshold & 0xFF),
                                 nullptr, 0, nullptr);
}

NTSTATUS USB2SER_ResetDataPipe(PDEVICE_OBJECT DeviceObject, ULONG Flag) {
    PAGED_CODE();
    if (USB2SER_Extension(DeviceObject)->ChipType != CHIP_TYPE_2) return STATUS_NOT_SUPPORTED;
    // The flag selects the request code itself, since the value sent is 0 either way.
    return USB2SER_VendorRequest(DeviceObject, FALSE,
                                 Flag != 0 ? DATA_PIPE_RESET_SET : DATA_PIPE_RESET_CLEAR, 0,
                                 nullptr, 0, nullptr);
}
