// SPDX-License-Identifier: GPL-2.0-or-later
// What Linux's w83627hf driver shows in sysfs for a chip's registers, by
// the driver's own relations:
//   inN_input    mV  = count x 16 (in0-in6: 0x20-0x26; in7, in8: bank 5 0x50, 0x51)
//   fanN_input   RPM = 1350000 / (count x divisor), truncated; 0 for a count
//                of 255, -1 for a count of 0
//   fanN_div     1 << (the two-bit field of 0x47 / 0x4b, with bit 2 from
//                bank 0 0x5d bit 5, 6, 7 for fans 1, 2, 3)
//   temp1_input  m°C = 0x27 as signed x 1000
//   temp2_input, temp3_input: the 16-bit value bank 1 / bank 2 0x50:0x51
//                as signed, divided by 128 (truncated) x 500
#pragma once

#include <string>
#include <vector>

#include "sim/sim_chip.h"

struct DriverValue {
    std::string name;  // the sysfs file, "fan1_input"
    long value;        // what the driver prints
    std::string from;  // the registers it comes from, "0x28 = 0x87, 0x47 = 0x50, bank0 0x5d = 0x01"
};

// fan1-3_input, fan1-3_div, temp1-3_input, in0-8_input, in that order.
std::vector<DriverValue> driver_values(const SimChip &chip);
