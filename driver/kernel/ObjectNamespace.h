// The object namespace: named device objects and symbolic links to them.
#pragma once

#include <optional>
#include <string>

#include "driver/kernel/KernelTypes.h"

NTSTATUS IoCreateSymbolicLink(PUNICODE_STRING linkName, PUNICODE_STRING deviceName);
NTSTATUS IoDeleteSymbolicLink(PUNICODE_STRING linkName);

namespace ksim {
std::u16string ToString(PUNICODE_STRING text);
// Fails with STATUS_OBJECT_NAME_COLLISION when the name exists.
NTSTATUS InsertDeviceName(const std::u16string& name, PDEVICE_OBJECT device);
void RemoveDeviceNames(PDEVICE_OBJECT device);
// The device a name (or a link, followed) leads to.
PDEVICE_OBJECT LookupDevice(const std::u16string& name);
std::optional<std::u16string> SymbolicLinkTarget(const std::u16string& linkName);
SIZE_T NamespaceEntries();
void ResetNamespace();
}  // namespace ksim
