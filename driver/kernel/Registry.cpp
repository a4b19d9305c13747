/*
 * Serves registry values of devices from memory. Tests store values per device object; a driver
 * opens a key, which yields a handle to an object naming the device, and queries values through
 * it. The values are looked up at query time, so a handle sees changes made after it was opened.
 * One mutex guards the values and the injected open failure.
 */
#include "driver/kernel/Registry.h"

#include <cstring>
#include <map>
#include <mutex>

#include "driver/kernel/Irql.h"
#include "driver/kernel/ObjectManager.h"
#include "driver/kernel/ObjectNamespace.h"
#include "driver/kernel/Status.h"

namespace {
struct Value {
    ULONG type;
    std::vector<UCHAR> data;
};
using Key = std::map<std::u16string, Value>;

struct RegistryState {
    std::mutex mutex;
    std::map<PDEVICE_OBJECT, Key> deviceKeys;
    NTSTATUS openFailure = STATUS_SUCCESS;
};

RegistryState& registry() {
    static RegistryState state;
    return state;
}

// An open key names the device whose hardware key it is.
struct KeyObject {
    PDEVICE_OBJECT device;
};

// Size of the fixed part before the name: five ULONG fields, 20 bytes with a 4-byte ULONG.
constexpr ULONG fullInformationHeader = offsetof(KEY_VALUE_FULL_INFORMATION, Name);
}  // namespace

NTSTATUS IoOpenDeviceRegistryKey(PDEVICE_OBJECT device, ULONG keyType, ACCESS_MASK, PHANDLE key) {
    KiAssertIrqlAtMost(PASSIVE_LEVEL, "IoOpenDeviceRegistryKey");
    if (keyType != PLUGPLAY_REGKEY_DEVICE && keyType != PLUGPLAY_REGKEY_DRIVER)
        return STATUS_INVALID_PARAMETER;
    {
        auto& state = registry();
        std::lock_guard lock(state.mutex);
        if (!NT_SUCCESS(state.openFailure)) return state.openFailure;
    }
    auto* object = new KeyObject{device};
    // The object manager receives the deleter, so nothing in this function frees the key object.
    ObpRegisterObject(object, 0, [object] { delete object; });
    *key = ObpCreateHandle(object);
    return STATUS_SUCCESS;
}

NTSTATUS ZwQueryValueKey(HANDLE key, PUNICODE_STRING valueName,
                         KEY_VALUE_INFORMATION_CLASS informationClass, PVOID information,
                         ULONG length, PULONG resultLength) {
    KiAssertIrqlAtMost(PASSIVE_LEVEL, "ZwQueryValueKey");
    auto* object = static_cast<KeyObject*>(ObpObjectOfHandle(key));
    if (object == nullptr) return STATUS_INVALID_HANDLE;
    if (informationClass != KeyValueFullInformation) return STATUS_INVALID_PARAMETER;
    const std::u16string name = ksim::ToString(valueName);

    auto& state = registry();
    std::lock_guard lock(state.mutex);
    // A device without stored values gets an empty key here, and the lookup then ends in
    // STATUS_OBJECT_NAME_NOT_FOUND.
    const auto& values = state.deviceKeys[object->device];
    const auto found = values.find(name);
    if (found == values.end()) return STATUS_OBJECT_NAME_NOT_FOUND;

    const ULONG nameLength = ULONG(name.size() * sizeof(WCHAR));
    // Rounds up to a multiple of four so the data starts aligned. A name of five characters takes
    // 10 bytes: 20 + 10 + 3 = 33, cut down to 32; with 4 bytes of data the result length is 36.
    const ULONG dataOffset = (fullInformationHeader + nameLength + 3) & ~3u;
    const ULONG dataLength = ULONG(found->second.data.size());
    *resultLength = dataOffset + dataLength;
    // The needed length is already stored, so the caller can allocate and ask again. For 36 bytes,
    // a buffer under 20 gets nothing written, one of 20 to 35 gets the header fields and
    // STATUS_BUFFER_OVERFLOW, and 36 or more gets everything.
    if (length < fullInformationHeader) return STATUS_BUFFER_TOO_SMALL;
    auto* full = static_cast<KEY_VALUE_FULL_INFORMATION*>(information);
    full->TitleIndex = 0;
    full->Type = found->second.type;
    full->DataOffset = dataOffset;
    full->DataLength = dataLength;
    full->NameLength = nameLength;
    if (length < *resultLength) return STATUS_BUFFER_OVERFLOW;
    std::memcpy(full->Name, name.data(), nameLength);
    std::memcpy(static_cast<UCHAR*>(information) + dataOffset, found->second.data.data(),
                dataLength);
    return STATUS_SUCCESS;
}

namespace ksim {
void SetDeviceRegistryValue(PDEVICE_OBJECT device, const std::u16string& name, ULONG type,
                            std::vector<UCHAR> data) {
    auto& state = registry();
    std::lock_guard lock(state.mutex);
    // Replaces the type and data of a value that already exists.
    state.deviceKeys[device][name] = Value{type, std::move(data)};
}

void ForgetDeviceRegistryKey(PDEVICE_OBJECT device) {
    auto& state = registry();
    std::lock_guard lock(state.mutex);
    state.deviceKeys.erase(device);
}

void FailRegistryOpen(NTSTATUS status) {
    auto& state = registry();
    std::lock_guard lock(state.mutex);
    state.openFailure = status;
}

void ResetRegistry() {
    auto& state = registry();
    std::lock_guard lock(state.mutex);
    state.deviceKeys.clear();
    state.openFailure = STATUS_SUCCESS;
}
}  // namespace ksim
