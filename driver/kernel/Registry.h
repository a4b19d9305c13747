// The registry keys of devices and the values in them.
#pragma once

#include <string>
#include <vector>

#include "driver/kernel/KernelTypes.h"

constexpr ULONG PLUGPLAY_REGKEY_DEVICE = 1;
constexpr ULONG PLUGPLAY_REGKEY_DRIVER = 2;
constexpr ULONG REG_SZ = 1;
constexpr ULONG REG_DWORD = 4;

enum KEY_VALUE_INFORMATION_CLASS { KeyValueBasicInformation = 0, KeyValueFullInformation = 1 };

struct KEY_VALUE_FULL_INFORMATION {
    ULONG TitleIndex;
    ULONG Type;
    ULONG DataOffset;
    ULONG DataLength;
    ULONG NameLength;
    WCHAR Name[1];
};

NTSTATUS IoOpenDeviceRegistryKey(PDEVICE_OBJECT device, ULONG keyType, ACCESS_MASK access,
                                 PHANDLE key);
NTSTATUS ZwQueryValueKey(HANDLE key, PUNICODE_STRING valueName,
                         KEY_VALUE_INFORMATION_CLASS informationClass, PVOID information,
                         ULONG length, PULONG resultLength);

namespace ksim {
void SetDeviceRegistryValue(PDEVICE_OBJECT device, const std::u16string& name, ULONG type,
                            std::vector<UCHAR> data);
// The key belongs to the device object: it goes when the object is deleted.
void ForgetDeviceRegistryKey(PDEVICE_OBJECT device);
// Opening any device key fails with `status` until it is set back to STATUS_SUCCESS.
void FailRegistryOpen(NTSTATUS status);
void ResetRegistry();
}  // namespace ksim
