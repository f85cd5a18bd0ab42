// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim_chip.h"

#include <cstdint>
#include <vector>

std::uint8_t SimChip::read(SimRegister &r)
{
    const std::uint8_t v = r.value;
    if (r.remaining) {
        r.value = queue[r.queued++];
        --r.remaining;
    }
    return v;
}

void SimChip::set_sequence(SimRegister &r, const std::vector<std::uint8_t> &values)
{
    if (values.empty())
        return;
    r.value = values[0];
    r.queued = static_cast<std::uint32_t>(queue.size());
    r.remaining = static_cast<std::uint32_t>(values.size() - 1);
    queue.insert(queue.end(), values.begin() + 1, values.end());
}

SimRegister &SimChip::reg(int number)
{
    if (sim_is_banked(number))
        return banked[bank_select & (SIM_BANKS - 1)][number - SIM_BANKED_FIRST];
    return common[number];
}

namespace {
constexpr std::uint8_t EMPTY_BUS = 0xff;
constexpr std::uint8_t ADDRESS_MASK = 0x7f;
constexpr std::uint8_t VENDOR_HIGH_SELECT = 0x80;

std::uint8_t read_selected(SimChip &chip)
{
    switch (chip.selected) {
    case SIM_REG_BANK_SELECT:
        return chip.bank_select;
    case SIM_REG_VENDOR:
        return (chip.bank_select & VENDOR_HIGH_SELECT) ? chip.vendor_high : chip.vendor_low;
    default:
        return chip.read(chip.reg(chip.selected));
    }
}

void write_selected(SimChip &chip, std::uint8_t value)
{
    switch (chip.selected) {
    case SIM_REG_BANK_SELECT:
        chip.bank_select = value;
        break;
    case SIM_REG_VENDOR:
        break; // the vendor ID is read-only
    default:
        chip.reg(chip.selected).set(value);
        break;
    }
}
} // namespace

std::uint8_t sim_read_port(SimChip &chip, std::uint16_t port)
{
    if (chip.absent)
        return EMPTY_BUS;
    if (port == SIM_ADDRESS_PORT)
        return chip.readback_fixed ? chip.readback : chip.selected;
    if (port == SIM_DATA_PORT)
        return read_selected(chip);
    return EMPTY_BUS;
}

void sim_write_port(SimChip &chip, std::uint16_t port, std::uint8_t value)
{
    if (chip.absent)
        return;
    if (port == SIM_ADDRESS_PORT)
        chip.selected = value & ADDRESS_MASK;
    else if (port == SIM_DATA_PORT)
        write_selected(chip, value);
}

void sim_load_sample_board(SimChip &chip)
{
    // Fans 1 and 2 (0x28, 0x29) at divisor 2 (0x47); fan 3 (0x2a, divisor
    // in 0x4b) not connected.
    chip.common[0x28].set(135);
    chip.common[0x29].set(150);
    chip.common[0x2a].set(255);
    chip.common[0x47].set(0x50);
    chip.common[0x4b].set(0x40);
    chip.common[0x27].set(35); // the board's temperature
    // CPU0 at 48 degrees (0x50 of bank 1); the CPU1 sensor of bank 2 stopped
    // (bit 0 of its 0x52).
    chip.banked[1][0x50 - SIM_BANKED_FIRST].set(48);
    chip.banked[2][0x52 - SIM_BANKED_FIRST].set(0x01);
    // The seven voltage inputs: Vcore, AGP, chipset, +5V, DIMM, battery and
    // standby.
    chip.common[0x20].set(92);
    chip.common[0x21].set(94);
    chip.common[0x22].set(98);
    chip.common[0x23].set(186);
    chip.common[0x24].set(163);
    chip.common[0x25].set(246);
    chip.common[0x26].set(192);
}
