// Points where the simulated scheduler may take the processor from a thread: on entry to the
// kernel calls below, before they touch their object. A test can hold a thread there to force
// the interleaving it means to show (a real kernel preempts anywhere; these points suffice to
// open the windows between a driver's steps).
#pragma once

#include <functional>

#include "driver/kernel/KernelTypes.h"

namespace ksim {
enum class KernelCall { SetEvent, ClearEvent, AllocatePool, TerminateThread };

// Called on every thread at every point; it may block. An empty hook removes it.
using PreemptionHook = std::function<void(KernelCall call, PVOID object)>;
void SetPreemptionHook(PreemptionHook hook);
}  // namespace ksim

void KiPreemptionPoint(ksim::KernelCall call, PVOID object);
