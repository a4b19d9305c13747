/*
 * Answers hardware identifier queries by adding a serial-port identifier to the list. The device's
 * registry key decides between two identifiers; the list so far is measured, copied into a larger
 * block and extended, and the new block replaces it in the request before that goes down. Other
 * identifier types are forwarded with their list unchanged.
 */
#include <cstring>

#include "driver/kernel/Irql.h"
#include "driver/kernel/ObjectManager.h"
#include "driver/kernel/Pool.h"
#include "driver/kernel/Registry.h"
#include "driver/naming/PortNaming.h"
#include "driver/pnp/PlugAndPlay.h"

namespace {
constexpr ULONG multiportNameLength = 32;
constexpr ULONG appendedBytes = 20;  // the identifier, its terminator and the list's
constexpr ULONG singleListBytes = 22;

NTSTATUS completeRequest(PIRP Irp, NTSTATUS status) {
    Irp->IoStatus.Status = status;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    return status;
}

// Bytes of a double-zero-terminated list, both terminators included.
SIZE_T multiStringBytes(const WCHAR* list) {
    const WCHAR* cursor = list;
    // Each inner pass steps over one string and its terminator, leaving the cursor on the next
    // string or the final zero. The strings A and BC take 2 + 3 + 1 = 6 characters, 12 bytes; an
    // empty list takes 2 bytes.
    while (*cursor != 0)
        while (*cursor++ != 0) {
        }
    return SIZE_T(cursor - list + 1) * sizeof(WCHAR);
}

NTSTATUS readMultiportValue(PDEVICE_EXTENSION extension, ULONG* multiport) {
    HANDLE key;
    NTSTATUS status = IoOpenDeviceRegistryKey(extension->PhysicalDeviceObject,
                                              PLUGPLAY_REGKEY_DEVICE, 0x20000, &key);
    if (!NT_SUCCESS(status)) return status;
    status = USB2SER_GetRegistryKeyValue(key, u"MultiportDevice", multiportNameLength, multiport,
                                         sizeof *multiport);
    ZwClose(key);
    return status;
}

// The incoming list with `id` appended, or `id` alone; null without memory.
WCHAR* listWith(const WCHAR* incoming, const WCHAR* id, SIZE_T idBytes) {
    const SIZE_T incomingBytes = incoming != nullptr ? multiStringBytes(incoming) : 0;
    const SIZE_T size = incoming != nullptr ? incomingBytes + appendedBytes : singleListBytes;
    auto* list = static_cast<WCHAR*>(ExAllocatePoolWithTag(PagedPool, size, BRX2COM_POOL_TAG));
    if (list == nullptr) return nullptr;
    std::memset(list, 0, size);
    SIZE_T at = 0;
    if (incoming != nullptr) {
        std::memcpy(list, incoming, incomingBytes);
        at = incomingBytes / sizeof(WCHAR) - 1;  // over the list's final terminator
    }
    // For a list holding just AB, 8 bytes long, the identifier starts at index 3, right after AB's
    // terminator; the zeroed rest of the block ends both the string and the list.
    std::memcpy(list + at, id, idBytes);
    return list;
}

NTSTATUS handleHardwareIds(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    PDEVICE_EXTENSION extension = USB2SER_Extension(DeviceObject);
    ULONG multiport = 0;
    const NTSTATUS status = readMultiportValue(extension, &multiport);
    if (!NT_SUCCESS(status)) return completeRequest(Irp, status);

    static const WCHAR multiportId[] = u"*PNP0502";
    static const WCHAR singlePortId[] = u"*PNP0501";
    const WCHAR* id = multiport != 0 ? multiportId : singlePortId;
    auto* incoming = reinterpret_cast<WCHAR*>(Irp->IoStatus.Information);
    // Both identifiers have eight characters, so either needs 18 - 2 = 16 bytes without the
    // terminator.
    WCHAR* list = listWith(incoming, id, sizeof multiportId - sizeof(WCHAR));
    // The old list has been copied by now. It is freed even when the allocation failed, and
    // Information is overwritten at once so the request does not keep a freed pointer.
    if (incoming != nullptr) ExFreePool(incoming);
    Irp->IoStatus.Information = ULONG_PTR(list);
    if (list == nullptr) return completeRequest(Irp, STATUS_INSUFFICIENT_RESOURCES);
    Irp->IoStatus.Status = STATUS_SUCCESS;
    return USB2SER_PassDown(DeviceObject, Irp);
}

NTSTATUS skipDown(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    IoSkipCurrentIrpStackLocation(Irp);
    return IoCallDriver(USB2SER_Extension(DeviceObject)->TopOfStackDeviceObject, Irp);
}
}  // namespace

NTSTATUS USB2SER_HandleQueryId(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    PAGED_CODE();
    switch (IoGetCurrentIrpStackLocation(Irp)->Parameters.QueryId.IdType) {
        case BusQueryHardwareIDs:
            return handleHardwareIds(DeviceObject, Irp);
        case BusQueryCompatibleIDs:
            Irp->IoStatus.Status = STATUS_SUCCESS;
            return skipDown(DeviceObject, Irp);
        default:
            return skipDown(DeviceObject, Irp);
    }
}
