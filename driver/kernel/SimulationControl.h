// Setting the simulated system back to a clean state between tests, and the check every test
// ends with: no pool outstanding, nothing freed twice, no object or handle left, no violation.
#pragma once

#include <string>
#include <vector>

namespace ksim {
void ResetKernel();
// Every way the run left the system unclean, in words; empty when it is clean.
std::vector<std::string> CheckClean();
}  // namespace ksim
