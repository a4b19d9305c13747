// Numbers in reading texts. Both directions behave as the C library does in the C locale,
// whatever locale the program runs in (Qt switches the process to the user's locale, which
// would otherwise turn "12.34" into 12 and format 12.34 as "12,34").
#pragma once

#include <string>

// Value of a text as wcstod gives it: leading white space skipped, the longest prefix that
// forms a number converted, 0 when there is none ("(CLR)" and "" give 0).
double TextToDouble(const std::wstring& text);

// The text printf's "%.<decimals>f" makes of a value.
std::wstring FormatFixed(double value, int decimals);
