/*
 * Maps a requested baud rate to a table entry. The fixed table answers with an exact match or else
 * the nearest rate, while the extended table, filled at run time from text, answers exact matches
 * only. The extended table's count is what publishes its entries to lookups.
 */
#include <algorithm>
#include <atomic>

#include "driver/chip/ChipControl.h"

// Rates must stay in descending order with 0 last: the neighbour search and the fastest and
// slowest indexes depend on it.
const BAUD_RATE_ENTRY AvailBaudRate[AVAIL_BAUD_RATE_COUNT] = {
    {6000000, 0x80000040}, {3000000, 0x80000080}, {2457600, 0x8000009C}, {1228800, 0x8000024E},
    {921600, 0x80000268},  {812500, 0x80000276},  {806400, 0x80000277},  {614400, 0x8000029C},
    {460800, 0x800002D0},  {406250, 0x800002EC},  {403200, 0x800002EE},  {268800, 0x80000459},
    {230400, 0x80000468},  {201600, 0x80000477},  {161280, 0x80000494},  {134400, 0x800004B2},
    {128000, 0x800004BB},  {115200, 0x800004D0},  {57600, 0x80000668},   {38400, 0x8000069C},
    {28800, 0x800006D0},   {19200, 0x8000084E},   {14400, 0x80000868},   {9600, 0x8000089C},
    {7200, 0x800008D0},    {4800, 0x80000A4E},    {3600, 0x80000A68},    {2400, 0x80000A9C},
    {1800, 0x80000AD0},    {1200, 0x80000C4E},    {600, 0x80000C9C},     {300, 0x80000E4E},
    {150, 0x80000E9C},     {75, 0x80000F38},      {0, 0x00000000},
};

BAUD_RATE_ENTRY AvailExtBaudRate[EXT_BAUD_RATE_MAX];
ULONG gExtBaudrateCnt;

namespace {
constexpr ULONG listedRates = AVAIL_BAUD_RATE_COUNT - 1;  // without the closing 0
constexpr ULONG fastest = 0;
constexpr ULONG slowest = listedRates - 1;

// The listed rate nearest to `rate`, which lies strictly between the fastest and the slowest
// and is not listed itself; the slower of two equally near neighbours.
ULONG nearestIndex(ULONG rate) {
    ULONG slower = 1;
    while (AvailBaudRate[slower].Rate > rate) ++slower;
    // For 100000 the neighbours are 115200 (15200 above) and 57600 (42400 below), so index 17 is
    // returned; 86400 is 28800 from both and gives index 18, the slower.
    const ULONG aboveBy = AvailBaudRate[slower - 1].Rate - rate;
    const ULONG belowBy = rate - AvailBaudRate[slower].Rate;
    return belowBy <= aboveBy ? slower : slower - 1;
}

// Clamping comes first because nearestIndex needs a neighbour on both sides: above 6000000 its
// subtraction would wrap, and a rate of 10 would pick the closing 0.
ULONG chosenIndex(ULONG rate) {
    if (rate > AvailBaudRate[fastest].Rate) return fastest;
    if (rate < AvailBaudRate[slowest].Rate) return slowest;
    return nearestIndex(rate);
}
}  // namespace

BOOLEAN USB2SER_FindAvailBaudRate(PULONG Rate, PULONG Index) {
    // The closing entry is left out of the search, so a rate of 0 is not found and becomes 75.
    const auto* listed = std::find_if(AvailBaudRate, AvailBaudRate + listedRates,
                                      [&](const BAUD_RATE_ENTRY& e) { return e.Rate == *Rate; });
    if (listed != AvailBaudRate + listedRates) {
        *Index = ULONG(listed - AvailBaudRate);
        return TRUE;
    }
    *Index = chosenIndex(*Rate);
    *Rate = AvailBaudRate[*Index].Rate;
    return FALSE;
}

BOOLEAN USB2SER_FindAvailExtBaudRate(ULONG Rate, PULONG Index) {
    const ULONG count = std::min(std::atomic_ref<ULONG>(gExtBaudrateCnt).load(), EXT_BAUD_RATE_MAX);
    for (ULONG i = 0; i < count; ++i) {
        if (AvailExtBaudRate[i].Rate == Rate) {
            *Index = i;
            return TRUE;
        }
    }
    return FALSE;
}

// The table is empty while it is rewritten; the serial-port driver sets it before it opens ports.
VOID USB2SER_SetExtBaudRateTable(const char* Text) {
    // Parsing into a local array first keeps the shared table empty just for the copy.
    BAUD_RATE_ENTRY parsed[EXT_BAUD_RATE_MAX];
    const ULONG count = USB2SER_ParseExtBaudRates(Text, parsed);
    std::atomic_ref<ULONG> published(gExtBaudrateCnt);
    published.store(0);
    std::copy_n(parsed, count, AvailExtBaudRate);
    // Stored last, so a lookup that loads the new count finds the copied entries.
    published.store(count);
}
