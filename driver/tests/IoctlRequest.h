// A device I/O control request as a program sends it to the driver's own device object: a
// buffered request built by the kernel layer as the I/O manager builds it, and waited for.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "driver/Brx2comServices.h"

struct IoctlReply {
    NTSTATUS status;
    ULONG_PTR information;      // output bytes the driver reported
    std::vector<UCHAR> output;  // as many bytes of the caller's buffer
};

inline IoctlReply SendIoctl(PDEVICE_OBJECT device, ULONG code, std::vector<UCHAR> input,
                            ULONG outLength, BOOLEAN internal = FALSE) {
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK ioStatus{STATUS_UNSUCCESSFUL, 0xBAD};
    std::vector<UCHAR> output(outLength, 0xEE);
    PIRP irp = IoBuildDeviceIoControlRequest(code, device, input.data(), ULONG(input.size()),
                                             output.data(), outLength, internal, &done, &ioStatus);
    const NTSTATUS returned = IoCallDriver(device, irp);
    if (returned == STATUS_PENDING)
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    else
        EXPECT_EQ(returned, ioStatus.Status);
    output.resize(std::min<size_t>(ioStatus.Information, outLength));
    return {ioStatus.Status, ioStatus.Information, output};
}

// The codes as a program knows them.
namespace code {
constexpr ULONG setBaudRate = 0x1B0004, setLineControl = 0x1B000C, setDtr = 0x1B0024,
                clrDtr = 0x1B0028, setRts = 0x1B0030, clrRts = 0x1B0034, purge = 0x1B004C,
                getModemStatus = 0x1B0068, start = 0x1B0190, stop = 0x1B0194, nothing = 0x1B0198,
                fetch = 0x1B019C, setPort = 0x1B01A0, devNode = 0x1B01A4;
constexpr ULONG deviceDescriptor = 0x222000, configDescriptor = 0x222004,
                stringDescriptor = 0x222008, sendEncap = 0x22200C, getEncap = 0x222010,
                readInterrupt = 0x222014, writeBulk = 0x222018, readBulk = 0x22201C,
                sendCtrlState = 0x222020, setFeature = 0x222024, eepromWrite = 0x222028,
                eepromRead = 0x22202C, eepromStatus = 0x222030, getFeature = 0x222034,
                clrFeature = 0x222038, setBit10 = 0x222050, setBit20 = 0x222054,
                setBit40 = 0x222058, setBit80 = 0x22205C, getBit40 = 0x222060, getBit80 = 0x222064,
                chipType = 0x222068;
}  // namespace code
