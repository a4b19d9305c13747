/*
 * Simulates the configuration manager on a tree of device nodes, held flat in a map where each
 * node names its parent. The services and the ksim functions work on one state behind one mutex. A
 * service first gives its injected answer if there is one, then checks its arguments, and only
 * then changes the tree. Nodes, logical configurations and resources build on each other: each
 * step needs the handle that the step before returned.
 */
#include "driver/kernel/ConfigManager.h"

#include <cstring>
#include <map>
#include <mutex>

#include "driver/kernel/Irql.h"
#include "driver/kernel/Registry.h"

namespace {
constexpr DEVNODE rootDevNode = 1;
constexpr const char* rootDeviceId = "HTREE\\ROOT\\0";

// FindDevNode copies out the view alone; the values are read through CONFIGMG_Read_Registry_Value.
struct Node {
    ksim::DevNodeView view;
    std::map<std::string, std::string> values;
};

struct ConfigManagerState {
    std::mutex mutex;
    std::map<DEVNODE, Node> nodes;
    // Maps a handle to its node and to an index in that node's logConfs. Configurations are only
    // ever appended, so an index stays right where a pointer would break when the vector grows.
    std::map<LOG_CONF, std::pair<DEVNODE, SIZE_T>> logConfs;
    std::map<ConfigManagerService, CONFIGRET> failures;
    // reset() leaves the handle counters alone, so a handle kept from before a reset does not
    // match a node or configuration made after it.
    DEVNODE nextDevNode = rootDevNode + 1;
    LOG_CONF nextLogConf = 1;
    RES_DES nextResDes = 1;
    void (*resourceAdded)(DEVNODE, const ksim::ResourceDescriptor&) = nullptr;

    // The member initializers have run by now, so reset() only has to add the root.
    ConfigManagerState() { reset(); }
    void reset() {
        nodes.clear();
        logConfs.clear();
        failures.clear();
        // The root's parent is 0, which is no node's handle, as handles start at 1.
        nodes[rootDevNode].view = ksim::DevNodeView{rootDeviceId, 0, nullptr, 0, {}};
    }
};

ConfigManagerState& manager() {
    static ConfigManagerState state;
    return state;
}

// The injected answer of a service, if any (called with the lock held).
std::optional<CONFIGRET> injected(ConfigManagerState& state, ConfigManagerService service) {
    const auto found = state.failures.find(service);
    if (found == state.failures.end()) return std::nullopt;
    return found->second;
}

// Removes the deepest nodes first: with 3 under 2, removing 2 erases 3 and then 2. The caller
// holds the lock, which is not recursive, so this must not go through the public services.
void removeSubTree(ConfigManagerState& state, DEVNODE devNode) {
    // The children are collected first because the recursion erases map entries, which would
    // invalidate the iterator of a loop still running over them.
    std::vector<DEVNODE> children;
    for (const auto& [handle, node] : state.nodes)
        if (node.view.parent == devNode) children.push_back(handle);
    for (DEVNODE child : children) removeSubTree(state, child);
    // Handles to the node's configurations go with it, so a later CONFIGMG_Add_Res_Des answers
    // CR_INVALID_LOG_CONF.
    std::erase_if(state.logConfs, [&](const auto& entry) { return entry.second.first == devNode; });
    state.nodes.erase(devNode);
}
}  // namespace

CONFIGRET CONFIGMG_Locate_DevNode(PDEVNODE devNode, const char* deviceId, ULONG) {
    auto& state = manager();
    std::lock_guard lock(state.mutex);
    // An injected code comes before every argument check and leaves the output untouched.
    if (auto code = injected(state, LocateDevNodeService)) return *code;
    if (devNode == nullptr) return CR_INVALID_POINTER;
    // A null or empty ID asks for the root.
    if (deviceId == nullptr || *deviceId == 0) {
        *devNode = rootDevNode;
        return CR_SUCCESS;
    }
    for (const auto& [handle, node] : state.nodes) {
        if (node.view.deviceId == deviceId) {
            *devNode = handle;
            return CR_SUCCESS;
        }
    }
    return CR_NO_SUCH_DEVNODE;
}

CONFIGRET CONFIGMG_Create_DevNode(PDEVNODE devNode, const char* deviceId, DEVNODE parent, ULONG) {
    KiAssertIrqlAtMost(PASSIVE_LEVEL, "CONFIGMG_Create_DevNode");
    auto& state = manager();
    std::lock_guard lock(state.mutex);
    if (auto code = injected(state, CreateDevNodeService)) return *code;
    if (devNode == nullptr || deviceId == nullptr) return CR_INVALID_POINTER;
    if (!state.nodes.contains(parent)) return CR_INVALID_DEVNODE;
    // IDs are unique in the whole tree, not just among siblings, so that CONFIGMG_Locate_DevNode
    // has one answer.
    for (const auto& [handle, node] : state.nodes) {
        if (node.view.deviceId == deviceId) return CR_ALREADY_SUCH_DEVNODE;
    }
    const DEVNODE handle = state.nextDevNode++;
    state.nodes[handle].view = ksim::DevNodeView{deviceId, parent, nullptr, 0, {}};
    *devNode = handle;
    return CR_SUCCESS;
}

CONFIGRET CONFIGMG_Remove_SubTree(DEVNODE devNode, ULONG) {
    auto& state = manager();
    std::lock_guard lock(state.mutex);
    if (auto code = injected(state, RemoveSubTreeService)) return *code;
    // The root must stay: DevNodeCount subtracts it, and new nodes need an existing parent.
    if (devNode == rootDevNode || !state.nodes.contains(devNode)) return CR_INVALID_DEVNODE;
    removeSubTree(state, devNode);
    return CR_SUCCESS;
}

CONFIGRET CONFIGMG_Register_Enumerator(DEVNODE devNode, CMENUMHANDLER handler, ULONG flags) {
    auto& state = manager();
    std::lock_guard lock(state.mutex);
    if (auto code = injected(state, RegisterEnumeratorService)) return *code;
    const auto found = state.nodes.find(devNode);
    if (found == state.nodes.end()) return CR_INVALID_DEVNODE;
    // A second registration replaces the first.
    found->second.view.enumerator = handler;
    found->second.view.enumeratorFlags = flags;
    return CR_SUCCESS;
}

CONFIGRET CONFIGMG_Add_Empty_Log_Conf(PLOG_CONF logConf, DEVNODE devNode, PRIORITY priority,
                                      ULONG flags) {
    auto& state = manager();
    std::lock_guard lock(state.mutex);
    if (auto code = injected(state, AddEmptyLogConfService)) return *code;
    const auto found = state.nodes.find(devNode);
    if (found == state.nodes.end()) return CR_INVALID_DEVNODE;
    auto& confs = found->second.view.logConfs;
    confs.push_back(ksim::LogicalConfiguration{priority, flags, {}});
    const LOG_CONF handle = state.nextLogConf++;
    // The new configuration is the last one, so a node's first gets index 0.
    state.logConfs[handle] = {devNode, confs.size() - 1};
    // The handle is optional; without it the configuration still exists, but its caller cannot add
    // resources to it.
    if (logConf != nullptr) *logConf = handle;
    return CR_SUCCESS;
}

CONFIGRET CONFIGMG_Add_Res_Des(PRES_DES resDes, LOG_CONF logConf, RESOURCEID resourceId,
                               const void* resourceData, ULONG resourceLength, ULONG) {
    // These outlive the locked block so that the hook runs without the lock. A hook that calls a
    // service from this thread would otherwise deadlock.
    ksim::ResourceDescriptor added;
    DEVNODE devNode = 0;
    void (*hook)(DEVNODE, const ksim::ResourceDescriptor&) = nullptr;
    {
        auto& state = manager();
        std::lock_guard lock(state.mutex);
        if (auto code = injected(state, AddResDesService)) return *code;
        const auto found = state.logConfs.find(logConf);
        if (found == state.logConfs.end()) return CR_INVALID_LOG_CONF;
        if (resourceData == nullptr) return CR_INVALID_POINTER;
        const auto* bytes = static_cast<const UCHAR*>(resourceData);
        // The bytes are copied, so the caller's data need not outlive the call.
        added = ksim::ResourceDescriptor{resourceId, {bytes, bytes + resourceLength}};
        devNode = found->second.first;
        // operator[] does not create a node here, because a node and its configuration handles are
        // erased together.
        state.nodes[devNode].view.logConfs[found->second.second].resources.push_back(added);
        if (resDes != nullptr) *resDes = state.nextResDes++;
        hook = state.resourceAdded;
    }
    if (hook != nullptr) hook(devNode, added);
    return CR_SUCCESS;
}

CONFIGRET CONFIGMG_Read_Registry_Value(DEVNODE devNode, const char* subKey, const char* valueName,
                                       ULONG expectedType, void* buffer, PULONG length, ULONG) {
    auto& state = manager();
    std::lock_guard lock(state.mutex);
    if (auto code = injected(state, ReadRegistryValueService)) return *code;
    if (length == nullptr || valueName == nullptr) return CR_INVALID_POINTER;
    const auto node = state.nodes.find(devNode);
    if (node == state.nodes.end()) return CR_INVALID_DEVNODE;
    // Values sit directly on the node, so a non-empty subkey has none.
    if (subKey != nullptr && *subKey != 0) return CR_NO_SUCH_VALUE;
    const auto value = node->second.values.find(valueName);
    if (value == node->second.values.end()) return CR_NO_SUCH_VALUE;
    // All values are text. A missing value is reported before a wrong type, as the lookup comes
    // first.
    if (expectedType != REG_SZ) return CR_WRONG_TYPE;
    // The terminating zero counts: "COM3" needs 5 bytes.
    const ULONG needed = ULONG(value->second.size() + 1);
    if (buffer == nullptr) {
        *length = needed;
        return CR_SUCCESS;
    }
    // On entry *length is the buffer's size, on return the size needed. A buffer that is too small
    // is left unwritten, so the caller can retry with the reported length.
    if (*length < needed) {
        *length = needed;
        return CR_BUFFER_SMALL;
    }
    std::memcpy(buffer, value->second.c_str(), needed);
    *length = needed;
    return CR_SUCCESS;
}

namespace ksim {
std::optional<DevNodeView> FindDevNode(DEVNODE devNode) {
    auto& state = manager();
    std::lock_guard lock(state.mutex);
    const auto found = state.nodes.find(devNode);
    if (found == state.nodes.end()) return std::nullopt;
    // The caller gets a copy, which does not follow later changes to the tree.
    return found->second.view;
}

SIZE_T DevNodeCount() {
    auto& state = manager();
    std::lock_guard lock(state.mutex);
    return state.nodes.size() - 1;
}

void SetDevNodeValue(DEVNODE devNode, const std::string& name, const std::string& text) {
    auto& state = manager();
    std::lock_guard lock(state.mutex);
    const auto found = state.nodes.find(devNode);
    // An unknown node is ignored without notice; an existing value is overwritten.
    if (found != state.nodes.end()) found->second.values[name] = text;
}

void FailConfigManagerService(ConfigManagerService service, CONFIGRET code) {
    auto& state = manager();
    std::lock_guard lock(state.mutex);
    // Success is erased rather than stored: a stored CR_SUCCESS would make the service report
    // success without doing its work.
    if (code == CR_SUCCESS)
        state.failures.erase(service);
    else
        state.failures[service] = code;
}

void SetResourceAddedHook(void (*hook)(DEVNODE, const ResourceDescriptor&)) {
    auto& state = manager();
    std::lock_guard lock(state.mutex);
    // Null turns the hook off. CONFIGMG_Add_Res_Des picks the pointer up under the lock but calls
    // it afterwards, so a call already under way may still reach the old hook.
    state.resourceAdded = hook;
}

// Clears nodes, configurations and injected failures and restores the bare root; the resource hook
// stays set.
void ResetConfigManager() {
    auto& state = manager();
    std::lock_guard lock(state.mutex);
    state.reset();
}
}  // namespace ksim
