// Setting the simulated system back to a clean state between tests, and the check every test
// ends with: no pool outstanding, nothing freed twice, no object or handle left, no violation.
#pragma once

#include <string>
#include <vector>

namespace ksim {
// How kind the simulated system is to a driver. Unkind, the default, behaves as a loaded real
// system may: the bus pends every request and completes it from several threads at
// DISPATCH_LEVEL, pipe handles change with every selection, a pulled cable fails everything at
// once, power requests arrive from another thread and nothing is cleaned up for the driver.
// Kind serves requests in the caller where it can, from one thread, as the first tests did.
enum class SystemMode { Unkind, Kind };
void SetSystemMode(SystemMode mode);
SystemMode CurrentSystemMode();

// Sets the system back to its defaults (the unkind mode among them).
void ResetKernel();
// Every way the run left the system unclean, in words; empty when it is clean.
std::vector<std::string> CheckClean();
}  // namespace ksim
