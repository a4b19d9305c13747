#include <cstring>

#include "driver/chip/ChipControl.h"
#include "driver/kernel/Irql.h"
#include "driver/usb/UsbRequests.h"

namespace {
constexpr UCHAR SET_LINE_CODING = 0x20;
constexpr ULONG LINE_CODING_SIZE = 7;
constexpr ULONG HIGHEST_UNCODED_RATE = 115200;           // type 2 takes faster rates as codes
constexpr LONGLONG RATE_CHANGE_SETTLE = -200LL * 10000;  // 200 ms, relative

struct LineCoding {
    ULONG rate;
    UCHAR stopBits, parity, dataBits;
};

ULONG rateOf(const UCHAR* block) {
    ULONG rate;
    std::memcpy(&rate, block + SERIAL_STATE_BAUD_RATE, sizeof rate);
    return rate;
}

void setRate(UCHAR* block, ULONG rate) {
    std::memcpy(block + SERIAL_STATE_BAUD_RATE, &rate, sizeof rate);
}

LineCoding codingOf(const UCHAR* block) {
    return {rateOf(block), block[SERIAL_STATE_STOP_BITS], block[SERIAL_STATE_PARITY],
            block[SERIAL_STATE_DATA_BITS]};
}

NTSTATUS sendLineCoding(PDEVICE_OBJECT device, const LineCoding& coding) {
    UCHAR bytes[LINE_CODING_SIZE];
    std::memcpy(bytes, &coding.rate, sizeof coding.rate);
    bytes[4] = coding.stopBits;
    bytes[5] = coding.parity;
    bytes[6] = coding.dataBits;
    return USB2SER_ClassRequest(device, FALSE, SET_LINE_CODING, 0, bytes, sizeof bytes, nullptr);
}

// The line coding's rate field for the block's rate (not 0). A rate that is not listed is
// replaced in the block by the rate chosen for it.
ULONG rateField(ULONG chipType, UCHAR* block) {
    const bool typeTwo = chipType == CHIP_TYPE_2;
    ULONG rate = rateOf(block);
    ULONG index;
    if (typeTwo && USB2SER_FindAvailExtBaudRate(rate, &index)) return AvailExtBaudRate[index].Code;
    if (!USB2SER_FindAvailBaudRate(&rate, &index)) setRate(block, rate);
    if (typeTwo && rate > HIGHEST_UNCODED_RATE) return AvailBaudRate[index].Code;
    return rate;
}
}  // namespace

NTSTATUS USB2SER_RestoreState(PDEVICE_OBJECT DeviceObject) {
    PAGED_CODE();
    return sendLineCoding(DeviceObject, codingOf(USB2SER_Extension(DeviceObject)->SerialState));
}

NTSTATUS USB2SER_ApplyLineCoding(PDEVICE_OBJECT DeviceObject, PUCHAR Block, UCHAR Change) {
    PAGED_CODE();
    PDEVICE_EXTENSION extension = USB2SER_Extension(DeviceObject);
    LineCoding coding = codingOf(extension->SerialState);
    std::memcpy(extension->SerialState, Block, SERIAL_STATE_SIZE);
    if (Change == SERIAL_CHANGE_BAUD_RATE) {
        if (rateOf(Block) == 0) return STATUS_SUCCESS;
        coding.rate = rateField(extension->ChipType, Block);
        // The stored state keeps the rate in use, so that a later line-control change or a
        // restore after power-up does not send an unlisted rate the chip was never set to.
        setRate(extension->SerialState, rateOf(Block));
    } else if (Change == SERIAL_CHANGE_LINE_CONTROL) {
        const LineCoding requested = codingOf(Block);
        coding.stopBits = requested.stopBits;
        coding.parity = requested.parity;
        coding.dataBits = requested.dataBits;
    }
    const NTSTATUS status = sendLineCoding(DeviceObject, coding);
    const ULONG rate = rateOf(Block);
    if (Change == SERIAL_CHANGE_BAUD_RATE && rate != extension->LastBaudRate) {
        LARGE_INTEGER settle{RATE_CHANGE_SETTLE};
        KeDelayExecutionThread(KernelMode, FALSE, &settle);
    }
    extension->LastBaudRate = rate;
    return status;
}
