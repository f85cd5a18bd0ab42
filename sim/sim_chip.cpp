// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim_chip.h"

#include <cstdint>
#include <utility>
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
    return const_cast<SimRegister &>(std::as_const(*this).reg(number));
}

const SimRegister &SimChip::reg(int number) const
{
    if (sim_is_banked(number))
        return banked[bank_select & (SIM_BANKS - 1)][number - SIM_BANKED_FIRST];
    return common[number];
}

SimSuperIo::SimSuperIo() : global{}, device{}
{
    global[0x20] = 0x52; // device ID: W83627HF
    global[0x21] = 0x41; // revision, as superiotool reads it on W83627HF parts
    global[0x22] = 0xff; // every function powered
    // The monitor where the board's firmware puts it, at 0x290, active.
    device_reg(SIM_SIO_MONITOR, SIM_SIO_REG_BASE_HIGH) = 0x02;
    device_reg(SIM_SIO_MONITOR, SIM_SIO_REG_BASE_LOW) = 0x90;
    device_reg(SIM_SIO_MONITOR, SIM_SIO_REG_ACTIVE) = 0x01;
}

std::uint16_t SimSuperIo::monitor_base() const
{
    // The low three bits are not decoded: the window is 8-byte aligned.
    const unsigned base = static_cast<unsigned>(device_reg(SIM_SIO_MONITOR, SIM_SIO_REG_BASE_HIGH)) << 8 |
                          device_reg(SIM_SIO_MONITOR, SIM_SIO_REG_BASE_LOW);
    return static_cast<std::uint16_t>(base & ~7u);
}

bool SimSuperIo::monitor_active() const
{
    return (device_reg(SIM_SIO_MONITOR, SIM_SIO_REG_ACTIVE) & 0x01) != 0;
}

bool sim_is_measured(int reg, int bank)
{
    if (reg >= 0x20 && reg <= 0x2a) // in0-in6, the board temperature, fans 1-3
        return true;
    // The CPU temperatures of banks 1 and 2, in7 and in8 of bank 5.
    return (reg == 0x50 || reg == 0x51) && (bank == 1 || bank == 2 || bank == 5);
}

namespace {
constexpr std::uint8_t EMPTY_BUS = 0xff;
constexpr std::uint8_t ADDRESS_MASK = 0x7f;
constexpr std::uint8_t VENDOR_HIGH_SELECT = 0x80;
constexpr int REG_CONFIG = 0x40;
constexpr std::uint8_t CONFIG_START = 0x01; // monitoring runs
constexpr std::uint16_t ADDRESS_OFFSET = 5; // from the monitor's base
constexpr std::uint16_t DATA_OFFSET = 6;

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
        // While monitoring runs the next conversion overwrites a measured
        // register: the write does not show.
        if ((chip.common[REG_CONFIG].value & CONFIG_START) &&
            sim_is_measured(chip.selected, chip.bank_select & (SIM_BANKS - 1)))
            break;
        chip.reg(chip.selected).set(value);
        break;
    }
}

std::uint8_t sio_register(const SimSuperIo &sio)
{
    if (sio.index < SIM_SIO_GLOBALS)
        return sio.global[sio.index];
    const int device = sio.global[SIM_SIO_REG_DEVICE];
    return device < SIM_SIO_DEVICES ? sio.device_reg(device, sio.index) : EMPTY_BUS;
}

void set_sio_register(SimSuperIo &sio, std::uint8_t value)
{
    if (sio.index == SIM_SIO_REG_DEVICE) {
        sio.global[SIM_SIO_REG_DEVICE] = value;
    } else if (sio.index >= SIM_SIO_GLOBALS) {
        const int device = sio.global[SIM_SIO_REG_DEVICE];
        if (device < SIM_SIO_DEVICES)
            sio.device_reg(device, sio.index) = value;
    }
    // The other global registers (the IDs among them) keep their values.
}

void write_sio_index(SimSuperIo &sio, std::uint8_t value)
{
    if (!sio.configuring) {
        // The key counts only as two 0x87 in a row.
        if (value == SIM_SIO_ENTRY_KEY && sio.key_once) {
            sio.configuring = true;
            sio.key_once = false;
        } else {
            sio.key_once = value == SIM_SIO_ENTRY_KEY;
        }
        return;
    }
    if (value == SIM_SIO_EXIT_KEY)
        sio.configuring = false;
    else
        sio.index = value;
}
} // namespace

std::uint8_t sim_read_port(SimChip &chip, std::uint16_t port)
{
    if (chip.absent)
        return EMPTY_BUS;
    const SimSuperIo &sio = chip.superio;
    if (sio.monitor_active()) {
        const std::uint16_t base = sio.monitor_base();
        if (port == base + ADDRESS_OFFSET)
            return chip.readback_fixed ? chip.readback : chip.selected;
        if (port == base + DATA_OFFSET)
            return read_selected(chip);
    }
    if (sio.configuring) {
        if (port == SIM_SIO_INDEX_PORT)
            return sio.index;
        if (port == SIM_SIO_DATA_PORT)
            return sio_register(sio);
    }
    return EMPTY_BUS;
}

void sim_write_port(SimChip &chip, std::uint16_t port, std::uint8_t value)
{
    if (chip.absent)
        return;
    SimSuperIo &sio = chip.superio;
    if (sio.monitor_active()) {
        const std::uint16_t base = sio.monitor_base();
        if (port == base + ADDRESS_OFFSET) {
            chip.selected = value & ADDRESS_MASK;
            return;
        }
        if (port == base + DATA_OFFSET) {
            write_selected(chip, value);
            return;
        }
    }
    if (port == SIM_SIO_INDEX_PORT)
        write_sio_index(sio, value);
    else if (port == SIM_SIO_DATA_PORT && sio.configuring)
        set_sio_register(sio, value);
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
