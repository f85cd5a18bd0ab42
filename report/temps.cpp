// SPDX-License-Identifier: GPL-2.0-or-later
#include <cstdio>

#include "../hw/lm78.h"
#include "sections.h"

namespace {
// Integer Fahrenheit; the division truncates toward zero.
int fahrenheit(int celsius) { return celsius * 9 / 5 + 32; }

// Selects a CPU sensor's bank and reads its temperature, two's complement,
// unless the sensor is stopped; then 0x50 is left unread.
bool read_cpu_sensor(int bank, int *celsius)
{
    LM78_WRITE(LM78_REG_BANK_SELECT, bank);
    if (LM78_READ(LM78_REG_CPU_CONFIG) & LM78_CPU_STOPPED)
        return false;
    const int raw = LM78_READ(LM78_REG_CPU_TEMP);
    *celsius = raw > 127 ? raw - 256 : raw;
    return true;
}
} // namespace

void report_temperatures()
{
    // The board sensor is read as it stands, unsigned: up to 255 degrees.
    const int board = LM78_READ(LM78_REG_BOARD_TEMP);
    std::printf("\n\tMB temperature\t:%3d\370C / %3d\370F\n", board, fahrenheit(board));

    // The CPU sensors sit in Winbond's banks 1 and 2: only switch banks on a
    // chip that shows Winbond's vendor ID.
    LM78_WRITE(LM78_REG_BANK_SELECT, LM78_BANK0_VENDOR_HIGH);
    if (LM78_READ(LM78_REG_VENDOR_ID) != LM78_VENDOR_HIGH)
        return;
    LM78_WRITE(LM78_REG_BANK_SELECT, LM78_BANK0_VENDOR_LOW);
    if (LM78_READ(LM78_REG_VENDOR_ID) != LM78_VENDOR_LOW)
        return;

    int celsius = 0;
    if (read_cpu_sensor(LM78_BANK1, &celsius))
        std::printf("\tCPU0 temp.\t:%3d\370C / %3d\370F\n", celsius, fahrenheit(celsius));
    if (read_cpu_sensor(LM78_BANK2, &celsius))
        std::printf("\tCPU1 temp.\t:%3d\370C / %3d\370F\n", celsius, fahrenheit(celsius));

    LM78_WRITE(LM78_REG_BANK_SELECT, LM78_BANK0_VENDOR_HIGH);
}
