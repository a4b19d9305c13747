/*
 * Reads a select-configuration URB without changing it, and matches each interface information
 * block in it with the configuration descriptor the URB points to. ReadSelection walks the blocks,
 * readInterface finds the descriptor for one block, and endpointsOf collects the endpoints behind
 * that descriptor. The result records where each block lies, so that PipeTable::Commit can later
 * write the handles into the same URB.
 */
#include "driver/host/ConfigurationSelection.h"

#include <cstring>

namespace usbhost {
namespace {
// The size of a block up to its pipe array, and so the shortest valid block: one with no pipes.
constexpr SIZE_T informationHeader = offsetof(USBD_INTERFACE_INFORMATION, Pipes);

// The endpoint descriptors that follow an interface descriptor, up to the next interface
// (class-specific descriptors may come between), at most `limit` of them.
std::vector<SelectedPipe> endpointsOf(const UCHAR* interface, const UCHAR* end, ULONG limit) {
    std::vector<SelectedPipe> pipes;
    const UCHAR* cursor = interface + interface[0];
    // Two bytes must remain before the length and type are read. A length under 2 ends the walk,
    // since a zero would keep the cursor in place forever.
    while (cursor + 2 <= end && cursor[0] >= 2 && cursor + cursor[0] <= end &&
           pipes.size() < limit) {
        if (cursor[1] == USB_INTERFACE_DESCRIPTOR_TYPE) break;
        if (cursor[1] == USB_ENDPOINT_DESCRIPTOR_TYPE &&
            cursor[0] >= sizeof(USB_ENDPOINT_DESCRIPTOR)) {
            // Copied out because descriptors are packed back to back and may be unaligned.
            USB_ENDPOINT_DESCRIPTOR endpoint;
            std::memcpy(&endpoint, cursor, sizeof endpoint);
            // The low two bits of bmAttributes hold the transfer type; the higher ones qualify
            // isochronous endpoints. 0x0D & 3 gives 1.
            pipes.push_back({endpoint.bEndpointAddress, USBD_PIPE_TYPE(endpoint.bmAttributes & 3),
                             endpoint.wMaxPacketSize, endpoint.bInterval});
        }
        cursor += cursor[0];
    }
    return pipes;
}

NTSTATUS readInterface(PUSB_CONFIGURATION_DESCRIPTOR configuration,
                       const USBD_INTERFACE_INFORMATION& information, SelectedInterface& selected) {
    // The -1 arguments match any class, subclass and protocol; only number and alternate setting
    // select.
    PUSB_INTERFACE_DESCRIPTOR found = USBD_ParseConfigurationDescriptorEx(
        configuration, configuration, information.InterfaceNumber, information.AlternateSetting, -1,
        -1, -1);
    if (found == nullptr) return STATUS_INVALID_PARAMETER;
    const auto* end = reinterpret_cast<const UCHAR*>(configuration) + configuration->wTotalLength;
    selected.number = found->bInterfaceNumber;
    selected.alternate = found->bAlternateSetting;
    selected.interfaceClass = found->bInterfaceClass;
    selected.subClass = found->bInterfaceSubClass;
    selected.protocol = found->bInterfaceProtocol;
    selected.pipes = endpointsOf(reinterpret_cast<const UCHAR*>(found), end, found->bNumEndpoints);
    // Needs a Length of at least informationHeader, which ReadSelection has checked; otherwise the
    // unsigned subtraction would wrap. A block with room for two pipes is refused when the
    // descriptor gives three.
    const SIZE_T slots = (information.Length - informationHeader) / sizeof(USBD_PIPE_INFORMATION);
    return selected.pipes.size() <= slots ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}
}  // namespace

// On failure `selection` may hold the interfaces read so far, so use it only after success.
NTSTATUS ReadSelection(const URB& urb, Selection& selection) {
    const auto& select = urb.UrbSelectConfiguration;
    PUSB_CONFIGURATION_DESCRIPTOR configuration = select.ConfigurationDescriptor;
    if (configuration == nullptr || configuration->bLength < sizeof(USB_CONFIGURATION_DESCRIPTOR) ||
        configuration->wTotalLength < sizeof(USB_CONFIGURATION_DESCRIPTOR))
        return STATUS_INVALID_PARAMETER;
    selection = {};
    selection.configurationValue = configuration->bConfigurationValue;

    const auto* base = reinterpret_cast<const UCHAR*>(&urb);
    SIZE_T offset = offsetof(_URB_SELECT_CONFIGURATION, Interface);
    while (offset + informationHeader <= select.Hdr.Length) {
        const auto& information =
            *reinterpret_cast<const USBD_INTERFACE_INFORMATION*>(base + offset);
        // A zero length ends the list; it could not advance the offset.
        if (information.Length == 0) break;
        if (information.Length < informationHeader ||
            offset + information.Length > select.Hdr.Length)
            return STATUS_INVALID_PARAMETER;
        SelectedInterface selected{};
        selected.offset = offset;
        if (const NTSTATUS status = readInterface(configuration, information, selected);
            !NT_SUCCESS(status))
            return status;
        selection.interfaces.push_back(std::move(selected));
        offset += information.Length;
    }
    return STATUS_SUCCESS;
}
}  // namespace usbhost
