// SPDX-License-Identifier: GPL-2.0-or-later
#include "driver_values.h"

#include <cstdint>
#include <string>
#include <vector>

#include "chip_registers.h"
#include "sim/sim_chip.h"

namespace {
constexpr int REG_FAN_DIV12 = 0x47;
constexpr int REG_FAN_DIV3 = 0x4b;
constexpr int REG_FAN_DIV_BIT2 = 0x5d; // bank 0
constexpr long FAN_CLOCK = 1350000;
} // namespace

// Returns the values in the order the header gives. Speed and divisor of a fan come out of the
// same registers in one pass, so the divisors wait in divs until all three speeds are in the list.
std::vector<DriverValue> driver_values(const SimChip &chip)
{
    std::vector<DriverValue> out;
    struct Fan {
        int count_reg, div_reg, shift;
    };
    const Fan fans[] = {{0x28, REG_FAN_DIV12, 4}, {0x29, REG_FAN_DIV12, 6}, {0x2a, REG_FAN_DIV3, 6}};
    std::vector<DriverValue> divs;
    for (int i = 0; i < 3; ++i) {
        const Fan &f = fans[i];
        const int count = common(chip, f.count_reg);
        const int div_value = common(chip, f.div_reg);
        const int bit2_value = banked(chip, 0, REG_FAN_DIV_BIT2);
        // The third divisor bit sits at bit 5 + i of bank 0 0x5d. With 0x47 = 0x50 and 0x5d =
        // 0x20, fan 1 gets 1 | 4 = 5, a divisor of 32.
        const int exponent = ((div_value >> f.shift) & 0x03) | (((bit2_value >> (5 + i)) & 0x01) << 2);
        const long divisor = 1L << exponent;
        // The count of 0 must be picked out before the division, which would otherwise divide by
        // zero. 135 with divisor 2 gives 1350000 / 270 = 5000.
        const long rpm = count == 0 ? -1 : count == 255 ? 0 : FAN_CLOCK / (count * divisor);
        const std::string div_from = reg_text(f.div_reg, div_value) + ", " + reg_text(REG_FAN_DIV_BIT2, bit2_value, 0);
        const std::string n = std::to_string(i + 1);
        out.push_back({"fan" + n + "_input", rpm, reg_text(f.count_reg, count) + ", " + div_from});
        divs.push_back({"fan" + n + "_div", divisor, div_from});
    }
    out.insert(out.end(), divs.begin(), divs.end());

    const int board = common(chip, 0x27);
    // The cast through int8_t gives the byte its sign: 208 becomes -48, shown as -48000.
    out.push_back({"temp1_input", static_cast<long>(static_cast<std::int8_t>(board)) * 1000, reg_text(0x27, board)});
    for (int bank = 1; bank <= 2; ++bank) {
        const int high = banked(chip, bank, 0x50);
        const int low = banked(chip, bank, 0x51);
        const auto word = static_cast<std::int16_t>(static_cast<std::uint16_t>(high << 8 | low));
        // Dividing before multiplying keeps whole half degrees only: 0x3080 is 12416, / 128 = 97,
        // x 500 = 48500. C++ truncates toward zero, so 0xff7f (-129) gives -1 and -500, not -1000.
        out.push_back({"temp" + std::to_string(bank + 1) + "_input", word / 128 * 500L,
                       reg_text(0x50, high, bank) + ", " + reg_text(0x51, low, bank)});
    }

    // in0-in6 at 0x20-0x26; in7 and in8 at 0x50 and 0x51 of bank 5.
    for (int i = 0; i <= 6; ++i) {
        const int reg = 0x20 + i;
        const int count = common(chip, reg);
        out.push_back({"in" + std::to_string(i) + "_input", count * 16L, reg_text(reg, count)});
    }
    for (int i = 7; i <= 8; ++i) {
        const int reg = 0x50 + i - 7;
        const int count = banked(chip, 5, reg);
        out.push_back({"in" + std::to_string(i) + "_input", count * 16L, reg_text(reg, count, 5)});
    }
    return out;
}
