#include "acquisition/SharedState.h"

ReadingGridCells ReadingGrid;

ReadingGridCells ClearedReadingTable() {
    ReadingGridCells table;
    for (auto& file : table) file.fill(kClearText);
    return table;
}

int g_nUnits = kUnitsInches;
int g_nResolution = kResolutionHigh;
int g_nComPort = 1;
std::array<std::wstring, kPortSlotCount> g_strPortName;
int g_nRequestState = 0;

std::wstring g_strJobName;
std::wstring g_strDate;
std::wstring g_strOperator;
std::wstring g_strComment1;
std::wstring g_strComment2;
std::wstring g_strComment3;
std::wstring g_strComment4;

ScreenRect g_rcMainWindow;
CVeltaDoc* g_pDoc = nullptr;

void ResetSharedState() {
    for (auto& file : ReadingGrid) {
        for (auto& cell : file) cell.clear();
    }
    g_nUnits = kUnitsInches;
    g_nResolution = kResolutionHigh;
    g_nComPort = 1;
    for (auto& name : g_strPortName) name.clear();
    g_nRequestState = 0;
    for (auto* text : {&g_strJobName, &g_strDate, &g_strOperator, &g_strComment1, &g_strComment2,
                       &g_strComment3, &g_strComment4}) {
        text->clear();
    }
    g_rcMainWindow = ScreenRect{};
    g_pDoc = nullptr;
}
