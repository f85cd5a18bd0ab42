// SPDX-License-Identifier: GPL-2.0-or-later
#include "fans.h"

#include <cstdio>

#include "../hw/lm78.h"
#include "sections.h"

namespace {
constexpr double RPM_CONSTANT = 1350000.0;
constexpr int NO_READING = 255;
// A count of 10 or less on fan 1 is taken as a fan still spinning up.
constexpr int FAN1_MIN_COUNT = 10;
constexpr int FAN1_MAX_READS = 10;

short divisor_of(int exponent) { return static_cast<short>(1 << exponent); }
} // namespace

double LM78_RPM(int count, int divisor)
{
    if (count == 0)
        return 0.0;
    return RPM_CONSTANT / static_cast<double>(count * divisor);
}

void fanprint(const char *label, short count, short divisor)
{
    if (count == NO_READING)
        return;
    std::printf("%s [%3d,%d] => %7.2lf RPM\n", label, count, divisor, LM78_RPM(count, divisor));
}

void report_fans()
{
    int count = 0;
    for (int reads = 0; reads < FAN1_MAX_READS; ++reads) {
        count = LM78_READ(LM78_REG_FAN1);
        if (count > FAN1_MIN_COUNT)
            break;
    }
    int div12 = LM78_READ(LM78_REG_FAN_DIV12);
    fanprint("\tChassis fan\t:", static_cast<short>(count), divisor_of((div12 & 0x30) >> 4));

    // 0x47 is read again for fan 2, before its count: the report has always
    // made both reads, and the port trace holds exactly this order.
    div12 = LM78_READ(LM78_REG_FAN_DIV12);
    count = LM78_READ(LM78_REG_FAN2);
    fanprint("\tCPU fan    \t:", static_cast<short>(count), divisor_of(div12 >> 6));

    const int div3 = LM78_READ(LM78_REG_FAN_DIV3);
    count = LM78_READ(LM78_REG_FAN3);
    fanprint("\tPower fan  \t:", static_cast<short>(count), divisor_of(div3 >> 6));
}
