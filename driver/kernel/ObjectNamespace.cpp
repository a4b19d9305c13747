/*
 * Keeps device names and symbolic links in one map, so a link and a device cannot share a name.
 * Keys are upper-cased on insertion and on lookup, while a link's target keeps its original
 * spelling and is folded when it is followed. An entry with an empty linkTarget counts as a
 * device. One mutex guards the map; the helpers that run under it do not lock it themselves.
 */
#include "driver/kernel/ObjectNamespace.h"

#include <map>
#include <mutex>

#include "driver/kernel/Status.h"

namespace {
struct Entry {
    PDEVICE_OBJECT device = nullptr;
    std::u16string linkTarget;  // set for symbolic links
};

// Names compare without regard to the case of ASCII letters, as the object manager does.
std::u16string keyOf(const std::u16string& name) {
    std::u16string key = name;
    for (auto& c : key)
        if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
    return key;
}

struct Namespace {
    std::mutex mutex;
    std::map<std::u16string, Entry> entries;
};

Namespace& names() {
    static Namespace state;
    return state;
}
}  // namespace

// Copies nothing: Buffer points at the source, which must outlive the string. "COM1" gives Length
// 8 and MaximumLength 10, the extra 2 being the terminator; a null source gives 0 for both.
// Sources must stay within 32,766 characters for both lengths to fit in a USHORT.
VOID RtlInitUnicodeString(PUNICODE_STRING destination, const WCHAR* source) {
    SIZE_T length = 0;
    if (source != nullptr)
        while (source[length] != 0) ++length;
    destination->Buffer = const_cast<PWCHAR>(source);
    destination->Length = USHORT(length * sizeof(WCHAR));
    destination->MaximumLength =
        USHORT(source != nullptr ? destination->Length + sizeof(WCHAR) : 0);
}

NTSTATUS IoCreateSymbolicLink(PUNICODE_STRING linkName, PUNICODE_STRING deviceName) {
    auto& state = names();
    std::lock_guard lock(state.mutex);
    // try_emplace leaves an existing entry untouched. The target is not looked up, so a link may
    // be made before its device.
    const auto [at, inserted] = state.entries.try_emplace(
        keyOf(ksim::ToString(linkName)), Entry{nullptr, ksim::ToString(deviceName)});
    return inserted ? STATUS_SUCCESS : STATUS_OBJECT_NAME_COLLISION;
}

NTSTATUS IoDeleteSymbolicLink(PUNICODE_STRING linkName) {
    auto& state = names();
    std::lock_guard lock(state.mutex);
    const auto found = state.entries.find(keyOf(ksim::ToString(linkName)));
    // A device's name is answered as not found, so this call cannot remove a device entry.
    if (found == state.entries.end() || found->second.linkTarget.empty())
        return STATUS_OBJECT_NAME_NOT_FOUND;
    state.entries.erase(found);
    return STATUS_SUCCESS;
}

namespace ksim {
std::u16string ToString(PUNICODE_STRING text) {
    // Length is in bytes, hence the division; no terminator is needed.
    return std::u16string(text->Buffer, text->Length / sizeof(WCHAR));
}

NTSTATUS InsertDeviceName(const std::u16string& name, PDEVICE_OBJECT device) {
    auto& state = names();
    std::lock_guard lock(state.mutex);
    const auto [at, inserted] = state.entries.try_emplace(keyOf(name), Entry{device, {}});
    return inserted ? STATUS_SUCCESS : STATUS_OBJECT_NAME_COLLISION;
}

void RemoveDeviceNames(PDEVICE_OBJECT device) {
    auto& state = names();
    std::lock_guard lock(state.mutex);
    // One device may have several names, so the whole map is searched. Links to the device stay
    // and then lead nowhere. The device must not be null, because link entries hold a null device
    // and would all match.
    std::erase_if(state.entries, [&](const auto& entry) { return entry.second.device == device; });
}

PDEVICE_OBJECT LookupDevice(const std::u16string& name) {
    auto& state = names();
    std::lock_guard lock(state.mutex);
    auto found = state.entries.find(keyOf(name));
    // Follows one link and no further. A link to another link ends at an entry whose device is
    // null, and a dangling link ends at no entry; both return null.
    if (found != state.entries.end() && !found->second.linkTarget.empty())
        found = state.entries.find(keyOf(found->second.linkTarget));
    return found == state.entries.end() ? nullptr : found->second.device;
}

std::optional<std::u16string> SymbolicLinkTarget(const std::u16string& linkName) {
    auto& state = names();
    std::lock_guard lock(state.mutex);
    const auto found = state.entries.find(keyOf(linkName));
    if (found == state.entries.end() || found->second.linkTarget.empty()) return std::nullopt;
    return found->second.linkTarget;
}

SIZE_T NamespaceEntries() {
    auto& state = names();
    std::lock_guard lock(state.mutex);
    return state.entries.size();
}

void ResetNamespace() {
    auto& state = names();
    std::lock_guard lock(state.mutex);
    // Drops the names and links; the device objects themselves are not touched.
    state.entries.clear();
}
}  // namespace ksim
