// The state Velta's windows share, and the sizes and texts every part uses. Everything is read
// and written on the user-interface thread (no locks needed).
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

// The 500 reading texts of a sheet, stored file after file: cell [f][r] is gauge file f
// (0 = FILE01) row r (0 … 99).
using ReadingGridCells = std::array<std::array<std::wstring, kRowsPerFile>, kGaugeFileCount>;

// A table in which every cell is "(CLR)", as a new reading sheet starts.
ReadingGridCells ClearedReadingTable();

// What the program's windows agree on, one instance per program run (part of its session).
// Each value keeps the name it has always had.
struct SharedState {
    // The readings of the sheet that last received a download or was last loaded from a file,
    // whichever sheet is in front; the report and the Excel export use them.
    ReadingGridCells ReadingGrid{};
    int g_nUnits = 0;       // 1 = millimetres, 0 = inches
    int g_nResolution = 0;  // 0 = HIGH, 1 = LOW
    int g_nComPort = 1;     // 1-based slot of the chosen ComPort menu entry
    std::array<std::wstring, kPortSlotCount> g_strPortName;
    int g_nRequestState = 0;  // 0 = idle, 100 = "A" sent and its reply not yet decoded

    // The header texts of the sheet whose header edit changed last; the report prints them.
    std::wstring g_strJobName;
    std::wstring g_strDate;
    std::wstring g_strOperator;
    std::wstring g_strComment1;
    std::wstring g_strComment2;
    std::wstring g_strComment3;
    std::wstring g_strComment4;

    ScreenRect g_rcMainWindow;
    CVeltaDoc* g_pDoc = nullptr;  // set once by the desktop program when its document exists
};

inline constexpr int kRequestOutstanding = 100;
inline constexpr int kUnitsInches = 0;
inline constexpr int kUnitsMillimetres = 1;
inline constexpr int kResolutionHigh = 0;
inline constexpr int kResolutionLow = 1;
