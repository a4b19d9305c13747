/*
 * Names serial ports through the hook that runs when a resource is added to a device node. The
 * hook parses the raw I/O descriptor, a 12-byte header followed by 12-byte ranges, and on a match
 * writes the next COM number to the node.
 */
#include "driver/kernel/PortsInstaller.h"

#include <atomic>
#include <string>

#include "driver/kernel/ConfigManager.h"

namespace {
// Atomic, so hooks running at the same time get different numbers.
std::atomic<ULONG> nextPortNumber{1};

constexpr SIZE_T ioHeaderSize = 12;
constexpr SIZE_T ioRangeSize = 12;

// Reads the low byte first: F8 03 gives 0x3F8. It checks no bounds; callers must have done so.
USHORT wordAt(const std::vector<UCHAR>& data, SIZE_T offset) {
    return USHORT(data[offset] | data[offset + 1] << 8);
}

// A serial port asks for 8 consecutive ports in one of its ranges at a standard COM base.
bool isSerialPortConfiguration(const ksim::ResourceDescriptor& resource) {
    if (resource.type != ResType_IO || resource.data.size() < ioHeaderSize) return false;
    const USHORT ranges = wordAt(resource.data, 0);
    for (USHORT i = 0; i < ranges; ++i) {
        // Range 0 starts at byte 12 and range 1 at byte 24.
        const SIZE_T at = ioHeaderSize + i * ioRangeSize;
        // The range count comes from the data itself, so a count larger than the data holds ends
        // the search here instead of reading past the end.
        if (at + ioRangeSize > resource.data.size()) return false;
        const USHORT ports = wordAt(resource.data, at + 2);
        const USHORT minimum = wordAt(resource.data, at + 4);
        if (ports == 8 &&
            (minimum == 0x3F8 || minimum == 0x2F8 || minimum == 0x3E8 || minimum == 0x2E8))
            return true;
    }
    return false;
}

void nameSerialPort(DEVNODE devNode, const ksim::ResourceDescriptor& added) {
    if (!isSerialPortConfiguration(added)) return;
    ksim::SetDevNodeValue(devNode, "PORTNAME", "COM" + std::to_string(nextPortNumber++));
}
}  // namespace

namespace ksim {
void EnablePortsInstaller(ULONG firstNumber) {
    // Set before the hook, so the first node already gets this number: 3 gives COM3, then COM4.
    nextPortNumber = firstNumber;
    SetResourceAddedHook(nameSerialPort);
}

void DisablePortsInstaller() { SetResourceAddedHook(nullptr); }
}  // namespace ksim
