// A select-configuration request read against a configuration descriptor from the device:
// byte 0 gives the pipe slots of the request's one interface block, bytes 1 and 2 the interface
// and alternate setting it asks for, the rest is the descriptor (its total length is cut to
// the bytes there, and the copy is exactly that long).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "driver/host/ConfigurationSelection.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3 + sizeof(USB_CONFIGURATION_DESCRIPTOR)) return 0;
    const ULONG slots = data[0] % 8;
    std::vector<UCHAR> descriptor(data + 3, data + size);
    const std::size_t total =
        std::min<std::size_t>(descriptor.size(), descriptor[2] | descriptor[3] << 8);
    descriptor[2] = UCHAR(total);
    descriptor[3] = UCHAR(total >> 8);
    descriptor.resize(std::max<std::size_t>(total, 4));

    const SIZE_T blockLength =
        offsetof(USBD_INTERFACE_INFORMATION, Pipes) + slots * sizeof(USBD_PIPE_INFORMATION);
    const SIZE_T urbLength = offsetof(_URB_SELECT_CONFIGURATION, Interface) + blockLength;
    std::vector<std::uint64_t> storage((urbLength + 7) / 8, 0);
    auto* urb = reinterpret_cast<PURB>(storage.data());
    urb->UrbSelectConfiguration.Hdr.Length = USHORT(urbLength);
    urb->UrbSelectConfiguration.ConfigurationDescriptor =
        reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(descriptor.data());
    auto& block = urb->UrbSelectConfiguration.Interface;
    block.Length = USHORT(blockLength);
    block.InterfaceNumber = data[1];
    block.AlternateSetting = data[2];

    usbhost::Selection selection;
    if (NT_SUCCESS(usbhost::ReadSelection(*urb, selection)))
        for (const auto& interface : selection.interfaces)
            if (interface.pipes.size() > slots) __builtin_trap();
    return 0;
}
