// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Speed in RPM of a tachometer count at a divisor; a count of 0 gives 0.0.
double LM78_RPM(int count, int divisor);

// Prints one fan line, or nothing for a count of 255 (no usable reading).
void fanprint(const char *label, short count, short divisor);
