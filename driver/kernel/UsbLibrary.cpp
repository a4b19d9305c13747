/*
 * Fills in USB request blocks and searches configuration descriptors. The builders only write
 * fields into a block the caller provides; none of them allocates or submits anything. To select a
 * configuration, USBD_ParseConfigurationDescriptorEx yields interface descriptors, which the
 * caller places in a list ended by a null InterfaceDescriptor. USBD_CreateConfigurationRequestEx
 * then turns that list into one allocated block. No state is kept between calls.
 */
#include <cstring>

#include "driver/kernel/Pool.h"
#include "driver/kernel/Usb.h"

namespace {
constexpr ULONG usbLibraryTag = MakePoolTag('U', 's', 'b', 'L');

// USBD_INTERFACE_INFORMATION already holds one pipe entry, so only pipes after the first add
// space: 3 pipes need the structure plus 2 entries, while 0 and 1 pipe both need just the
// structure. The size of the block and the stride through it both come from here and so agree.
USHORT interfaceInformationLength(ULONG pipes) {
    const ULONG extraPipes = pipes > 0 ? pipes - 1 : 0;
    return USHORT(sizeof(USBD_INTERFACE_INFORMATION) + extraPipes * sizeof(USBD_PIPE_INFORMATION));
}

// A criterion of -1 accepts any value. It is a LONG so that -1 stays distinct from every byte
// value, 0xFF included.
bool matches(LONG criterion, UCHAR value) { return criterion == -1 || criterion == value; }
}  // namespace

void UsbBuildGetDescriptorRequest(PURB urb, USHORT length, UCHAR descriptorType, UCHAR index,
                                  USHORT languageId, PVOID buffer, ULONG bufferLength) {
    auto& request = urb->UrbControlDescriptorRequest;
    request.Hdr.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
    request.Hdr.Length = length;
    request.TransferBufferLength = bufferLength;
    // With no MDL, the buffer is described by its virtual address alone.
    request.TransferBufferMDL = nullptr;
    request.TransferBuffer = buffer;
    request.DescriptorType = descriptorType;
    request.Index = index;
    request.LanguageId = languageId;
    request.UrbLink = nullptr;
}

void UsbBuildVendorRequest(PURB urb, USHORT function, USHORT length, ULONG transferFlags,
                           UCHAR reservedBits, UCHAR request, USHORT value, USHORT index,
                           PVOID buffer, ULONG bufferLength) {
    auto& control = urb->UrbControlVendorClassRequest;
    control.Hdr.Function = function;
    control.Hdr.Length = length;
    control.TransferBufferLength = bufferLength;
    control.TransferBufferMDL = nullptr;
    control.TransferBuffer = buffer;
    control.RequestTypeReservedBits = reservedBits;
    control.Request = request;
    control.Value = value;
    control.Index = index;
    control.TransferFlags = transferFlags;
    control.UrbLink = nullptr;
}

void UsbBuildFeatureRequest(PURB urb, USHORT function, USHORT featureSelector, USHORT index) {
    auto& feature = urb->UrbControlFeatureRequest;
    feature.Hdr.Function = function;
    // The size is fixed here because the request carries no data buffer.
    feature.Hdr.Length = sizeof(_URB_CONTROL_FEATURE_REQUEST);
    feature.FeatureSelector = featureSelector;
    feature.Index = index;
    feature.UrbLink = nullptr;
}

void UsbBuildInterruptOrBulkTransferRequest(PURB urb, USHORT length, USBD_PIPE_HANDLE pipe,
                                            PVOID buffer, ULONG bufferLength, ULONG transferFlags) {
    auto& transfer = urb->UrbBulkOrInterruptTransfer;
    transfer.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    transfer.Hdr.Length = length;
    transfer.PipeHandle = pipe;
    transfer.TransferBufferLength = bufferLength;
    transfer.TransferBufferMDL = nullptr;
    transfer.TransferBuffer = buffer;
    transfer.TransferFlags = transferFlags;
    transfer.UrbLink = nullptr;
}

void UsbBuildSelectConfigurationRequest(PURB urb, USHORT length,
                                        PUSB_CONFIGURATION_DESCRIPTOR configuration) {
    urb->UrbSelectConfiguration.Hdr.Function = URB_FUNCTION_SELECT_CONFIGURATION;
    urb->UrbSelectConfiguration.Hdr.Length = length;
    urb->UrbSelectConfiguration.ConfigurationDescriptor = configuration;
}

// Returns the first interface descriptor at or after `start` that meets all criteria, or null. The
// result points into the caller's configuration buffer. To find further matches, start beyond the
// one returned, or the same one is found again.
PUSB_INTERFACE_DESCRIPTOR USBD_ParseConfigurationDescriptorEx(
    PUSB_CONFIGURATION_DESCRIPTOR configuration, PVOID start, LONG interfaceNumber,
    LONG alternateSetting, LONG interfaceClass, LONG interfaceSubClass, LONG interfaceProtocol) {
    auto* cursor = static_cast<UCHAR*>(start);
    auto* end = reinterpret_cast<UCHAR*>(configuration) + configuration->wTotalLength;
    // Both the length and the type byte must lie inside the buffer before they are read. A length
    // below 2 ends the walk; a length of 0 would otherwise keep the cursor in place forever.
    while (cursor + 2 <= end && cursor[0] >= 2) {
        auto* candidate = reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(cursor);
        if (candidate->bDescriptorType == USB_INTERFACE_DESCRIPTOR_TYPE &&
            cursor + sizeof(USB_INTERFACE_DESCRIPTOR) <= end &&
            matches(interfaceNumber, candidate->bInterfaceNumber) &&
            matches(alternateSetting, candidate->bAlternateSetting) &&
            matches(interfaceClass, candidate->bInterfaceClass) &&
            matches(interfaceSubClass, candidate->bInterfaceSubClass) &&
            matches(interfaceProtocol, candidate->bInterfaceProtocol))
            return candidate;
        cursor += cursor[0];
    }
    return nullptr;
}

PURB USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR configuration,
                                       PUSBD_INTERFACE_LIST_ENTRY list) {
    // Counting starts at the offset of Interface, since the loop adds the full size of each
    // interface, the first included.
    SIZE_T size = offsetof(_URB_SELECT_CONFIGURATION, Interface);
    for (auto* entry = list; entry->InterfaceDescriptor != nullptr; ++entry)
        size += interfaceInformationLength(entry->InterfaceDescriptor->bNumEndpoints);
    // An empty list still gets a block as large as the declared structure.
    if (size < sizeof(_URB_SELECT_CONFIGURATION)) size = sizeof(_URB_SELECT_CONFIGURATION);

    auto* urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, size, usbLibraryTag));
    if (urb == nullptr) return nullptr;
    // Fields not set below, such as handles and the link, start out as zero.
    std::memset(urb, 0, size);
    UsbBuildSelectConfigurationRequest(urb, USHORT(size), configuration);
    auto* cursor = reinterpret_cast<UCHAR*>(&urb->UrbSelectConfiguration.Interface);
    for (auto* entry = list; entry->InterfaceDescriptor != nullptr; ++entry) {
        auto* info = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(cursor);
        const auto* descriptor = entry->InterfaceDescriptor;
        info->Length = interfaceInformationLength(descriptor->bNumEndpoints);
        info->InterfaceNumber = descriptor->bInterfaceNumber;
        info->AlternateSetting = descriptor->bAlternateSetting;
        info->NumberOfPipes = descriptor->bNumEndpoints;
        // Each pipe gets a transfer limit of 4096 bytes; the loop is skipped for an interface
        // without endpoints.
        for (ULONG i = 0; i < info->NumberOfPipes; ++i) info->Pipes[i].MaximumTransferSize = 4096;
        // The list entry points into the block itself, so the caller can read the pipe handles
        // there once the request has completed, but only while the block exists.
        entry->Interface = info;
        // Entries vary in size with their pipe count, so the next one is reached by this entry's
        // own length.
        cursor += info->Length;
    }
    return urb;
}
