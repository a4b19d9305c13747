/*
 * Takes a cable's device through its life with the driver by way of the Plug and Play manager,
 * which is created with the host and destroyed before the final check.
 */
#include "tools/brx2com-host/DriverHost.h"

#include <cstdio>

#include "driver/Brx2comServices.h"
#include "driver/kernel/PortsInstaller.h"
#include "driver/kernel/SimulationControl.h"

namespace {
constexpr ULONG kFirstComNumber = 1;

std::string StatusText(const char* what, NTSTATUS status) {
    char text[96];
    std::snprintf(text, sizeof text, "%s failed with status 0x%08X", what,
                  static_cast<unsigned>(status));
    return text;
}
}  // namespace

DriverHost::DriverHost() {
    ksim::EnablePortsInstaller(kFirstComNumber);
    pnp_ = std::make_unique<sim::PnpManager>(DriverEntry);
}

DriverHost::~DriverHost() = default;

std::string DriverHost::Start(PDEVICE_OBJECT pdo) {
    // The constructor has no way to return the load status, so it is checked here, before the
    // first device is added.
    if (!NT_SUCCESS(pnp_->EntryStatus()))
        return StatusText("loading the driver", pnp_->EntryStatus());
    if (const NTSTATUS added = pnp_->AddDevice(pdo); !NT_SUCCESS(added))
        return StatusText("adding the driver to the cable", added);
    if (const NTSTATUS started = pnp_->Start(pdo).Status; !NT_SUCCESS(started)) {
        // Undoes the add that succeeded, so a failed start leaves no driver device behind.
        pnp_->Remove(pdo);
        return StatusText("starting the cable", started);
    }
    return "";
}

LONG DriverHost::PortNumber(PDEVICE_OBJECT pdo) const {
    return USB2SER_PortNumberOfDevice(pdo->AttachedDevice);
}

void DriverHost::Remove(PDEVICE_OBJECT pdo, bool surprise) {
    if (surprise) pnp_->SurpriseRemove(pdo);
    pnp_->Remove(pdo);
}

std::vector<std::string> DriverHost::UnloadAndCheck() {
    // The manager must be gone before the check. pnp_ is null afterwards, so no other method may
    // follow.
    pnp_.reset();
    return ksim::CheckClean();
}
