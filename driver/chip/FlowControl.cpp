/*
 * Switches hardware and XON/XOFF flow control by changing the upper bits of register 0. Both calls
 * refuse to run above PASSIVE_LEVEL, find the device by port, read the register synchronously and
 * queue the changed value as an asynchronous write. TRUE therefore does not tell that the chip has
 * taken the new value.
 */
#include "driver/chip/ChipControl.h"
#include "driver/kernel/Irql.h"
#include "driver/naming/PortNaming.h"

namespace {
constexpr ULONG FLOW_REGISTER = 0;
constexpr UCHAR KEEP_LOW_BITS = 0x3F;
constexpr UCHAR HARDWARE_FLOW = 0x40;
constexpr UCHAR HARDWARE_FLOW_TYPE_2 = 0x60;
constexpr UCHAR KEEP_LOW_BITS_TYPE_2 = 0x0F;
constexpr UCHAR SOFTWARE_FLOW = 0xC0;

// Type 2 also uses bit 5, so switching off must clear more there. From 0x05, on gives 0x65 for
// type 2 and 0x45 otherwise; from 0x65, off gives 0x05 for type 2.
UCHAR hardwareFlowValue(ULONG chipType, UCHAR value, BOOLEAN on) {
    if (chipType == CHIP_TYPE_2)
        return on ? UCHAR((value & KEEP_LOW_BITS) | HARDWARE_FLOW_TYPE_2)
                  : UCHAR(value & KEEP_LOW_BITS_TYPE_2);
    return on ? UCHAR((value & KEEP_LOW_BITS) | HARDWARE_FLOW) : UCHAR(value & KEEP_LOW_BITS);
}

// On sets bits 6 and 7 and off clears them: 0x05 becomes 0xC5 and then 0x05 again.
UCHAR softwareFlowValue(UCHAR value, BOOLEAN on) {
    return on ? UCHAR(value | SOFTWARE_FLOW) : UCHAR(value & KEEP_LOW_BITS);
}

// The synchronous register read blocks.
bool mayReadModifyWrite() { return KeGetCurrentIrql() == PASSIVE_LEVEL; }

// Register 0 is rewritten from what was read; after a failed read the value would be a guess
// that clears the register's other bits, so nothing is written then.
template <typename NewValue>
void rewriteFlowRegister(PDEVICE_OBJECT device, NewValue newValue) {
    UCHAR value;
    if (!NT_SUCCESS(USB2SER_ReadRegister(device, FLOW_REGISTER, &value))) return;
    USB2SER_WriteRegisterAsync(device, FLOW_REGISTER, newValue(value));
}
}  // namespace

BOOLEAN USB2SER_SetDCRState(BOOLEAN On, LONG Port) {
    if (!mayReadModifyWrite()) return FALSE;
    PortServiceGuard guard(Port);
    PDEVICE_OBJECT device = guard.Device();
    if (device == nullptr) return FALSE;
    PDEVICE_EXTENSION extension = USB2SER_Extension(device);
    // The setting is recorded before the register is touched, so it stays even if the read fails.
    // The port is stored only when switching on; switching off leaves the last one.
    extension->FlowControlOn = On;
    if (On) extension->FlowControlPort = Port;
    rewriteFlowRegister(
        device, [&](UCHAR value) { return hardwareFlowValue(extension->ChipType, value, On); });
    return TRUE;
}

BOOLEAN USB2SER_SetXonXoffState(BOOLEAN On, LONG Port) {
    if (!mayReadModifyWrite()) return FALSE;
    PortServiceGuard guard(Port);
    PDEVICE_OBJECT device = guard.Device();
    if (device == nullptr || USB2SER_Extension(device)->ChipType != CHIP_TYPE_2) return FALSE;
    rewriteFlowRegister(device, [&](UCHAR value) { return softwareFlowValue(value, On); });
    return TRUE;
}
