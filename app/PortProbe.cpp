/*
 * Packs the ports that open to the front of the name slots, so slot index and COM number can
 * differ: when just COM2 and COM4 open, they fill slots 0 and 1 and 2 is returned.
 */
#include "app/PortProbe.h"

int ProbePorts(const std::function<bool(int comNumber)>& canOpen, SharedState& state) {
    int portCount = 0;
    for (int com = 1; com <= kPortSlotCount; ++com) {
        if (canOpen(com)) {
            state.g_strPortName[portCount] = L"COM" + std::to_wstring(com);
            ++portCount;
        }
    }
    return portCount;
}

int PortNumberOfSlotName(const std::wstring& slotName) {
    if (slotName.size() < 4) return 0;
    const wchar_t digit = slotName[3];
    return (digit >= L'0' && digit <= L'9') ? digit - L'0' : 0;
}
