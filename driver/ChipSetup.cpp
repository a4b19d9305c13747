/*
 * Sends the vendor requests that set up the bridge chip: three initial register values picked by
 * chip type, and a flow threshold that one type accepts. Both paths read ChipType from the device
 * extension, so the type must be decided before either is called.
 */
#include "driver/Brx2com.h"

namespace {
constexpr USHORT SET_FLOW_THRESHOLD = 0x0B0B;
constexpr ULONG flowThresholdChip = 2;

struct InitialRegisters {
    UCHAR reg0, reg1, reg2;
};
constexpr InitialRegisters classicChip = {0x01, 0x00, 0x24};
constexpr InitialRegisters typeTwoChip = {0x01, 0x00, 0x44};

NTSTATUS writeRegister(PDEVICE_OBJECT DeviceObject, USHORT reg, UCHAR value) {
    return USB2SER_VendorRequest(DeviceObject, FALSE, reg, value, nullptr, 0, nullptr);
}
}  // namespace

NTSTATUS USB2SER_InitHW(PDEVICE_OBJECT DeviceObject) {
    const InitialRegisters& initial =
        USB2SER_Extension(DeviceObject)->ChipType == 2 ? typeTwoChip : classicChip;
    writeRegister(DeviceObject, 0, initial.reg0);
    writeRegister(DeviceObject, 1, initial.reg1);
    return writeRegister(DeviceObject, 2, initial.reg2);
}

NTSTATUS USB2SER_SetFlowThreshold(PDEVICE_OBJECT DeviceObject, ULONG Threshold) {
    if (USB2SER_Extension(DeviceObject)->ChipType != flowThresholdChip) return STATUS_NOT_SUPPORTED;
    // The mask keeps the low byte: a Threshold of 0x1FF is sent as 0xFF.
    return USB2SER_VendorRequest(DeviceObject, FALSE, SET_FLOW_THRESHOLD, USHORT(Threshold & 0xFF),
                                 nullptr, 0, nullptr);
}
