/*
 * Translates between URBs and the USB link in both directions. ControlSetupOf turns a control URB
 * into the setup packet to send; ResultOfTransfer and ResultOfCall turn the outcome into a pair of
 * NTSTATUS and USBD status. TransferredLength gives the byte count to report. The functions keep
 * no state.
 */
#include "driver/host/UrbTranslation.h"

#include <algorithm>
#include <limits>

namespace usbhost {
namespace {
constexpr UCHAR requestGetDescriptor = 6;
constexpr UCHAR requestSetFeature = 3;
constexpr UCHAR requestClearFeature = 1;
// Request types for the OUT direction; ControlSetupOf adds the direction bit for IN.
constexpr UCHAR typeVendorDevice = 0x40;
constexpr UCHAR typeClassInterface = 0x21;
constexpr UCHAR typeStandardDeviceIn = 0x80;

// The setup packet has 16 bits for the length, so 65535 passes and 65536 is refused instead of
// being cut to 0. A null buffer is fine only when there is no data.
bool carriable(ULONG length, PVOID buffer) {
    return length <= std::numeric_limits<USHORT>::max() && (length == 0 || buffer != nullptr);
}
}  // namespace

// Keep this list in step with the cases of ControlSetupOf. A true result does not promise a setup
// packet, since ControlSetupOf may still refuse the buffer or length.
bool IsControlFunction(USHORT function) {
    return function == URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE ||
           function == URB_FUNCTION_SET_FEATURE_TO_DEVICE ||
           function == URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE ||
           function == URB_FUNCTION_VENDOR_DEVICE || function == URB_FUNCTION_CLASS_INTERFACE;
}

std::optional<UsbSetup> ControlSetupOf(const URB& urb) {
    switch (urb.UrbHeader.Function) {
        case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE: {
            const auto& r = urb.UrbControlDescriptorRequest;
            if (!carriable(r.TransferBufferLength, r.TransferBuffer)) return std::nullopt;
            // The value carries the descriptor type in its high byte and the index in the low one:
            // type 2, index 0 gives 0x0200.
            return UsbSetup{typeStandardDeviceIn, requestGetDescriptor,
                            USHORT(r.DescriptorType << 8 | r.Index), r.LanguageId,
                            USHORT(r.TransferBufferLength)};
        }
        case URB_FUNCTION_SET_FEATURE_TO_DEVICE:
        case URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE: {
            const auto& r = urb.UrbControlFeatureRequest;
            const UCHAR request = r.Hdr.Function == URB_FUNCTION_SET_FEATURE_TO_DEVICE
                                      ? requestSetFeature
                                      : requestClearFeature;
            // Request type 0x00 is a standard request to the device, and the zero length means no
            // data stage.
            return UsbSetup{0x00, request, r.FeatureSelector, r.Index, 0};
        }
        case URB_FUNCTION_VENDOR_DEVICE:
        case URB_FUNCTION_CLASS_INTERFACE: {
            const auto& r = urb.UrbControlVendorClassRequest;
            if (!carriable(r.TransferBufferLength, r.TransferBuffer)) return std::nullopt;
            const bool in = r.TransferFlags & USBD_TRANSFER_DIRECTION_IN;
            const UCHAR type = r.Hdr.Function == URB_FUNCTION_VENDOR_DEVICE ? typeVendorDevice
                                                                            : typeClassInterface;
            // The direction comes from the transfer flags: a class request is 0x21 going out and
            // 0xA1 coming in.
            return UsbSetup{UCHAR(type | (in ? endpointDirectionIn : 0)), r.Request, r.Value,
                            r.Index, USHORT(r.TransferBufferLength)};
        }
        default:
            return std::nullopt;
    }
}

bool IsInSetup(const UsbSetup& setup) { return setup.requestType & endpointDirectionIn; }

RequestResult ResultOfTransfer(TransferStatus status) {
    switch (status) {
        case TransferStatus::Completed:
            return requestSucceeded;
        case TransferStatus::Stall:
            return {STATUS_UNSUCCESSFUL, USBD_STATUS_STALL_PID};
        case TransferStatus::Overflow:
            return {STATUS_UNSUCCESSFUL, USBD_STATUS_DATA_OVERRUN};
        case TransferStatus::TimedOut:
            return {STATUS_IO_TIMEOUT, USBD_STATUS_TIMEOUT};
        case TransferStatus::Cancelled:
            return {STATUS_CANCELLED, USBD_STATUS_CANCELED};
        case TransferStatus::NoDevice:
            return deviceNotConnected;
        case TransferStatus::Error:
            break;
    }
    // Shared by Error and by a value outside the enumeration.
    return {STATUS_UNSUCCESSFUL, USBD_STATUS_DEV_NOT_RESPONDING};
}

RequestResult ResultOfCall(UsbError error) {
    switch (error) {
        case UsbError::Success:
            return requestSucceeded;
        case UsbError::NoDevice:
            return deviceNotConnected;
        case UsbError::NoMem:
            return {STATUS_INSUFFICIENT_RESOURCES, USBD_STATUS_INSUFFICIENT_RESOURCES};
        case UsbError::InvalidParam:
            return invalidRequest;
        case UsbError::Pipe:
            return {STATUS_UNSUCCESSFUL, USBD_STATUS_STALL_PID};
        case UsbError::Timeout:
            return {STATUS_IO_TIMEOUT, USBD_STATUS_TIMEOUT};
        case UsbError::NotSupported:
            return {STATUS_NOT_SUPPORTED, USBD_STATUS_REQUEST_FAILED};
        // Errors without a closer match, such as Busy or Access, end as a plain failed request.
        default:
            return {STATUS_UNSUCCESSFUL, USBD_STATUS_REQUEST_FAILED};
    }
}

// Keeps the reported count within the data stage: 70 for a stage of 64 gives 64, and a negative
// count gives 0 instead of wrapping to a huge unsigned number.
ULONG TransferredLength(int reported, SIZE_T stageSize) {
    if (reported <= 0) return 0;
    return ULONG(std::min<SIZE_T>(SIZE_T(reported), stageSize));
}
}  // namespace usbhost
