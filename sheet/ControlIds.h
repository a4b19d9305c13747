// Identifiers of the reading sheet's controls (dialog template 311).
#pragma once

#include <array>

// Numbers the controls of the reading sheet and groups them in arrays, so that code can go from a
// limit, band or header position to its control. The numbers have to agree with the dialog
// template, and the order within each array carries meaning, so neither can be changed alone.
inline constexpr int IDC_JOB_NAME = 1008;
inline constexpr int IDC_DATE = 1009;
inline constexpr int IDC_OPERATOR = 1010;
inline constexpr int IDC_COMMENT1 = 1011;
inline constexpr int IDC_COMMENT2 = 1012;
inline constexpr int IDC_COMMENT3 = 1013;
inline constexpr int IDC_COMMENT4 = 1014;
inline constexpr int IDC_READING_LIST = 1015;
// Swatch numbers do not follow the bands: band 1 is 1016 but band 2 is 1019, so look them up in
// kSwatchIds instead of adding the band to a base.
inline constexpr int IDC_BAND1_SWATCH = 1016;
inline constexpr int IDC_LIMIT1 = 1017;
inline constexpr int IDC_COLOR = 1018;
inline constexpr int IDC_BAND2_SWATCH = 1019;
inline constexpr int IDC_BAND3_SWATCH = 1020;
inline constexpr int IDC_BAND4_SWATCH = 1021;
inline constexpr int IDC_BAND5_SWATCH = 1022;
// The limits have a gap too, from 1017 to 1023; kLimitEditIds bridges it.
inline constexpr int IDC_LIMIT2 = 1023;
inline constexpr int IDC_LIMIT3 = 1024;
inline constexpr int IDC_LIMIT4 = 1025;
inline constexpr int IDC_LIMIT5 = 1026;
inline constexpr int IDC_SHOW = 1027;
inline constexpr int IDC_MEAN = 1035;
inline constexpr int IDC_MAXIMUM = 1036;
inline constexpr int IDC_MINIMUM = 1037;
inline constexpr int IDC_READING_COUNT = 1038;
inline constexpr int IDC_CLEAR_COUNT = 1039;
// The highest swatch number, yet it comes first in kSwatchIds, because over range is band index 0.
inline constexpr int IDC_OVER_RANGE_SWATCH = 1040;
inline constexpr int IDC_CHART = 1043;

// Limit edits L1 … L5, in limit order.
inline constexpr std::array<int, 5> kLimitEditIds = {IDC_LIMIT1, IDC_LIMIT2, IDC_LIMIT3, IDC_LIMIT4,
                                                     IDC_LIMIT5};
// Swatch of each band, by band index (0 = over range, 1 … 5 = bands 1 … 5).
inline constexpr std::array<int, 6> kSwatchIds = {IDC_OVER_RANGE_SWATCH, IDC_BAND1_SWATCH,
                                                  IDC_BAND2_SWATCH,      IDC_BAND3_SWATCH,
                                                  IDC_BAND4_SWATCH,      IDC_BAND5_SWATCH};
// Header edits in identifier order: job name, date, operator, comments 1 … 4.
inline constexpr std::array<int, 7> kHeaderEditIds = {
    IDC_JOB_NAME, IDC_DATE, IDC_OPERATOR, IDC_COMMENT1, IDC_COMMENT2, IDC_COMMENT3, IDC_COMMENT4};
