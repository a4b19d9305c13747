// How URBs become USB library transfers, and how the library's results become the status
// codes and USB status values the driver above reads.
#pragma once

#include <optional>

#include "driver/host/UsbLink.h"
#include "driver/kernel/Status.h"
#include "driver/kernel/Usb.h"

namespace usbhost {
// Bus status values the kernel layer's header does not name.
constexpr USBD_STATUS USBD_STATUS_DATA_OVERRUN = LONG(0xC0000008);
constexpr USBD_STATUS USBD_STATUS_INVALID_URB_FUNCTION = LONG(0x80000200);
constexpr USBD_STATUS USBD_STATUS_REQUEST_FAILED = LONG(0x80000500);
constexpr USBD_STATUS USBD_STATUS_INVALID_PIPE_HANDLE = LONG(0x80000600);
constexpr USBD_STATUS USBD_STATUS_TIMEOUT = LONG(0xC0006000);
constexpr USBD_STATUS USBD_STATUS_DEVICE_GONE = LONG(0xC0007000);
constexpr USBD_STATUS USBD_STATUS_INSUFFICIENT_RESOURCES = LONG(0xC0001000);

struct RequestResult {
    NTSTATUS status;
    USBD_STATUS usbd;
    bool operator==(const RequestResult&) const = default;
};

constexpr RequestResult requestSucceeded{STATUS_SUCCESS, USBD_STATUS_SUCCESS};
constexpr RequestResult deviceNotConnected{STATUS_DEVICE_NOT_CONNECTED, USBD_STATUS_DEVICE_GONE};
constexpr RequestResult invalidRequest{STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER};

bool IsControlFunction(USHORT function);
// The setup packet of a control URB; none when its data stage cannot be carried (a length over
// 16 bits, or a length without a buffer).
std::optional<UsbSetup> ControlSetupOf(const URB& urb);
bool IsInSetup(const UsbSetup& setup);

// The result of a transfer that ended with `status`.
RequestResult ResultOfTransfer(TransferStatus status);
// The result of a call that failed (or succeeded) at once.
RequestResult ResultOfCall(UsbError error);
// The byte count a transfer moved: the library's count bounded by the data stage it had.
ULONG TransferredLength(int reported, SIZE_T stageSize);
}  // namespace usbhost
