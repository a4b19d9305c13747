#include <cstring>

#include "driver/kernel/Pool.h"
#include "driver/transfer/Transfers.h"

// The URB goes with the request: USB2SER_AsyncCallUSBD_Ctrl frees it when the request completes
// (or at once when it cannot be sent), so nothing here outlives the call.
NTSTATUS USB2SER_AsyncControlRequest(PDEVICE_OBJECT DeviceObject, USHORT Function, UCHAR Request,
                                     USHORT Value, USHORT Index) {
    auto* urb =
        static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, sizeof(URB), BRX2COM_POOL_TAG));
    if (urb == nullptr) return STATUS_NO_MEMORY;
    std::memset(urb, 0, sizeof(URB));
    UsbBuildVendorRequest(urb, Function, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST),
                          USBD_TRANSFER_DIRECTION_OUT, 0, Request, Value, Index, nullptr, 0);
    return USB2SER_AsyncCallUSBD_Ctrl(DeviceObject, urb);
}
