// The ComPort list: which of COM1 … COM4 can be opened, packed into the port-name slots.
#pragma once

#include <functional>
#include <string>

#include "acquisition/SharedState.h"

// Writes the names of the ports that open, in ascending order, into the state's g_strPortName
// from slot 0; slots after the last one filled keep what an earlier probe wrote. Returns the
// count filled.
int ProbePorts(const std::function<bool(int comNumber)>& canOpen, SharedState& state);

// The COM number a slot name stands for: the digit at position 3 ("COM3" gives 3), 0 when the
// name is shorter or that character is no digit.
int PortNumberOfSlotName(const std::wstring& slotName);
