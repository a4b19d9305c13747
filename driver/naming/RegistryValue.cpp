/*
 * Reads one registry value into a caller's fixed-size buffer, going through a temporary paged-pool
 * block because the query returns the value's name and data together behind a header.
 */
#include <cstring>

#include "driver/kernel/Irql.h"
#include "driver/kernel/Pool.h"
#include "driver/kernel/Registry.h"
#include "driver/naming/PortNaming.h"

// A value longer than `DataLength` is not copied; the query's own status is still returned.
NTSTATUS USB2SER_GetRegistryKeyValue(HANDLE Handle, const WCHAR* KeyNameString,
                                     ULONG KeyNameStringLength, PVOID Data, ULONG DataLength) {
    PAGED_CODE();
    // The block must hold header, name and data: readMultiportValue's query asks for 32 + 4 + 24 =
    // 60 bytes, its 15-character name taking 30 of the 32.
    const ULONG length = KeyNameStringLength + DataLength + 24;
    auto* information = static_cast<KEY_VALUE_FULL_INFORMATION*>(
        ExAllocatePoolWithTag(PagedPool, length, BRX2COM_POOL_TAG));
    if (information == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, KeyNameString);
    ULONG resultLength = 0;
    const NTSTATUS status =
        ZwQueryValueKey(Handle, &name, KeyValueFullInformation, information, length, &resultLength);
    if (NT_SUCCESS(status) && information->DataLength <= DataLength)
        std::memcpy(Data, reinterpret_cast<UCHAR*>(information) + information->DataOffset,
                    information->DataLength);
    ExFreePoolWithTag(information, BRX2COM_POOL_TAG);
    return status;
}
