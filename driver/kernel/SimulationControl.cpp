/*
 * Brings the simulated kernel back to its defaults between tests and lists what a run left behind.
 * Both paths first let system threads, power deliveries and work items finish, then look at or
 * clear the state these may still change.
 */
#include "driver/kernel/SimulationControl.h"

#include <atomic>
#include <cstdio>

#include "driver/kernel/Clock.h"
#include "driver/kernel/ConfigManager.h"
#include "driver/kernel/Debug.h"
#include "driver/kernel/ObjectManager.h"
#include "driver/kernel/ObjectNamespace.h"
#include "driver/kernel/Pool.h"
#include "driver/kernel/PortsInstaller.h"
#include "driver/kernel/Power.h"
#include "driver/kernel/Preemption.h"
#include "driver/kernel/Registry.h"
#include "driver/kernel/Status.h"
#include "driver/kernel/Thread.h"
#include "driver/kernel/Violation.h"
#include "driver/kernel/WorkItem.h"

namespace ksim {
namespace {
// Atomic because simulation threads may read the mode while a test sets it.
std::atomic<SystemMode> systemMode{SystemMode::Unkind};
}

void SetSystemMode(SystemMode mode) { systemMode = mode; }

SystemMode CurrentSystemMode() { return systemMode; }

void ResetKernel() {
    WaitForSystemThreads(std::chrono::seconds(5));
    SetPreemptionHook(nullptr);
    // Has to precede ResetPowerManager, which does not join delivery threads.
    WaitForPowerDeliveries();
    WaitForWorkItems(std::chrono::seconds(5));
    ResetWorkItems();
    SetSystemMode(SystemMode::Unkind);
    ResetPool();
    ResetNamespace();
    ResetRegistry();
    ResetPowerManager();
    ResetConfigManager();
    DisablePortsInstaller();
    FailThreadCreation(STATUS_SUCCESS, 0);
    FailReferencesByHandle(STATUS_SUCCESS, 0);
    SetClockSpeed(1);
    // Taken last and discarded, so that reports from the steps above do not show up in the next
    // test.
    TakeViolations();
    TakeDebugOutput();
}

std::vector<std::string> CheckClean() {
    std::vector<std::string> problems;
    if (!WaitForSystemThreads(std::chrono::seconds(5)))
        problems.push_back("a system thread is still running");
    WaitForPowerDeliveries();
    if (!WaitForWorkItems(std::chrono::seconds(5)))
        problems.push_back("a work item is still queued or running");
    WaitForPowerDeliveries();  // a work item may have asked for a power request
    if (LiveWorkItems() > 0) problems.push_back("a work item was never freed (IoFreeWorkItem)");
    for (auto& request : UnreleasedPowerRequests()) problems.push_back(std::move(request));
    for (const auto& allocation : OutstandingPool()) {
        char text[128];
        const ULONG tag = allocation.tag;
        // Prints the tag from its lowest byte up: 0x64636261 comes out as 'abcd'.
        std::snprintf(text, sizeof text, "pool block of %zu bytes with tag '%c%c%c%c' not freed",
                      allocation.size, char(tag), char(tag >> 8), char(tag >> 16), char(tag >> 24));
        problems.emplace_back(text);
    }
    if (PoolDoubleFrees() > 0) problems.push_back("pool memory was freed twice");
    if (OpenHandles() > 0) problems.push_back("a handle was left open");
    if (LiveObjects() > 0) problems.push_back("an object reference was not released");
    // Taking the violations also removes them, so a second check does not repeat them.
    for (auto& violation : TakeViolations()) problems.push_back(std::move(violation));
    return problems;
}
}  // namespace ksim
