// The system's ports installer: gives a node that carries a serial port's I/O configuration a
// COM name ("PORTNAME" = "COM" + number). Tests choose the numbers or switch it off.
#pragma once

#include "driver/kernel/KernelTypes.h"

namespace ksim {
// Installs the installer; the next port found gets `firstNumber`, the one after it the next.
void EnablePortsInstaller(ULONG firstNumber);
// Nodes keep no "PORTNAME" (the system has not named the port yet).
void DisablePortsInstaller();
}  // namespace ksim
