// brx2com loaded unchanged on the kernel-services layer, as the system would load it for a
// cable: the Plug and Play manager adds and starts it above the cable's device and removes it
// again; at the end the driver is unloaded and the kernel layer's clean check is run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "driver/sim/PnpManager.h"

class DriverHost {
  public:
    DriverHost();
    ~DriverHost();
    DriverHost(const DriverHost&) = delete;
    DriverHost& operator=(const DriverHost&) = delete;

    // Adds and starts the driver above `pdo`; "" or what went wrong.
    std::string Start(PDEVICE_OBJECT pdo);
    // The COM number the started device was given.
    LONG PortNumber(PDEVICE_OBJECT pdo) const;
    // Removes the driver's device; `surprise` when the cable left first.
    void Remove(PDEVICE_OBJECT pdo, bool surprise);
    // Unloads the driver; what it left behind, in words (empty when nothing).
    std::vector<std::string> UnloadAndCheck();

  private:
    std::unique_ptr<sim::PnpManager> pnp_;
};
