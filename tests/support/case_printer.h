// SPDX-License-Identifier: GPL-2.0-or-later
// Test cases that carry a name print as that name in test listings.
#pragma once

#include <ostream>

#define PRINT_CASE_BY_NAME(Case)                                                                   \
    inline void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }
