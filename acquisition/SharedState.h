// Process-wide state of Velta: one instance of each value, read and written directly by every
// subsystem on the user-interface thread (no locks needed).
#pragma once

#include <array>
#include <cstdint>
#include <string>

class CVeltaDoc;  // the document of the desktop program; the core only keeps the pointer

inline constexpr int kGaugeFileCount = 5;
inline constexpr int kRowsPerFile = 100;
inline constexpr int kPortSlotCount = 4;

// The literal shown in a list cell that holds no reading.
inline constexpr wchar_t kClearText[] = L"(CLR)";

// Screen rectangle in pixels, as the main window reports it.
struct ScreenRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// The 500 reading texts of the last download or file load, stored file after file:
// cell [f][r] is gauge file f (0 = FILE01) row r (0 … 99).
using ReadingGridCells = std::array<std::array<std::wstring, kRowsPerFile>, kGaugeFileCount>;

extern ReadingGridCells ReadingGrid;

// A table in which every cell is "(CLR)", as a new reading sheet starts.
ReadingGridCells ClearedReadingTable();

extern int g_nUnits;       // 1 = millimetres, 0 = inches
extern int g_nResolution;  // 0 = HIGH, 1 = LOW
extern int g_nComPort;     // 1-based slot of the chosen ComPort menu entry
extern std::array<std::wstring, kPortSlotCount> g_strPortName;
extern int g_nRequestState;  // 0 = idle, 100 = "A" sent and its reply not yet decoded

extern std::wstring g_strJobName;
extern std::wstring g_strDate;
extern std::wstring g_strOperator;
extern std::wstring g_strComment1;
extern std::wstring g_strComment2;
extern std::wstring g_strComment3;
extern std::wstring g_strComment4;

extern ScreenRect g_rcMainWindow;
extern CVeltaDoc* g_pDoc;  // set once by the desktop program when its document exists

inline constexpr int kRequestOutstanding = 100;
inline constexpr int kUnitsInches = 0;
inline constexpr int kUnitsMillimetres = 1;
inline constexpr int kResolutionHigh = 0;
inline constexpr int kResolutionLow = 1;

// Puts every value back to its start-up value (program start, and test isolation).
void ResetSharedState();
