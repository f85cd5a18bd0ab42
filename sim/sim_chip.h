// SPDX-License-Identifier: GPL-2.0-or-later
// A W83627HF hardware monitor in memory, as its two ports show it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A register's contents: reads return its values in turn, the last one
// repeating, so a test can make a reading change between two reads.  The
// value due next sits in the register; the rest of a sequence waits in the
// chip's queue, so a register is plain data and the chip needs no set-up.
struct SimRegister {
    std::uint8_t value = 0;      // what the next read returns; 0 until set
    std::uint32_t queued = 0;    // where its later values start in the chip's queue
    std::uint32_t remaining = 0; // how many later values there are

    void set(std::uint8_t v)
    {
        value = v;
        remaining = 0;
    }
};

// The chip's numbers, written here apart from the program's own on purpose:
// a wrong constant shared with the program under test would hide itself.
constexpr std::uint16_t SIM_ADDRESS_PORT = 0x295;
constexpr std::uint16_t SIM_DATA_PORT = 0x296;
constexpr int SIM_REGISTERS = 0x80; // the address port keeps seven bits
constexpr int SIM_BANKS = 8;
constexpr int SIM_BANKED_FIRST = 0x50;
constexpr int SIM_BANKED_COUNT = 0x10;
constexpr int SIM_REG_BANK_SELECT = 0x4e;
constexpr int SIM_REG_VENDOR = 0x4f;

constexpr bool sim_is_banked(int reg)
{
    return reg >= SIM_BANKED_FIRST && reg < SIM_BANKED_FIRST + SIM_BANKED_COUNT;
}

// The Super-I/O configuration space: an index and a data port, entered
// with the key 0x87 written twice to the index port and left with 0xaa.
constexpr std::uint16_t SIM_SIO_INDEX_PORT = 0x2e;
constexpr std::uint16_t SIM_SIO_DATA_PORT = 0x2f;
constexpr std::uint8_t SIM_SIO_ENTRY_KEY = 0x87;
constexpr std::uint8_t SIM_SIO_EXIT_KEY = 0xaa;
constexpr int SIM_SIO_GLOBALS = 0x30;        // 0x00-0x2f, the same for every device
constexpr int SIM_SIO_DEVICES = 0x0c;        // logical devices 0x00-0x0b
constexpr int SIM_SIO_DEVICE_REGS = 0x100 - SIM_SIO_GLOBALS; // 0x30-0xff of each
constexpr int SIM_SIO_REG_DEVICE = 0x07;     // logical device select
constexpr int SIM_SIO_REG_ACTIVE = 0x30;
constexpr int SIM_SIO_REG_BASE_HIGH = 0x60;
constexpr int SIM_SIO_REG_BASE_LOW = 0x61;
constexpr int SIM_SIO_MONITOR = 0x0b;        // the hardware monitor's logical device

struct SimSuperIo {
    bool configuring = false;    // in configuration mode
    bool key_once = false;       // the last write to the index port was the first 0x87
    std::uint8_t index = 0;      // the register the index port selects
    std::uint8_t global[SIM_SIO_GLOBALS];
    std::uint8_t device[SIM_SIO_DEVICES][SIM_SIO_DEVICE_REGS];

    SimSuperIo(); // the W83627HF as the board's firmware leaves it

    std::uint8_t &device_reg(int device_number, int reg)
    {
        return device[device_number][reg - SIM_SIO_GLOBALS];
    }
    std::uint8_t device_reg(int device_number, int reg) const
    {
        return device[device_number][reg - SIM_SIO_GLOBALS];
    }
    // Where the monitor's address port is (its data port follows), and
    // whether it answers at all.
    std::uint16_t monitor_base() const;
    bool monitor_active() const;
};

// clang-tidy 14 takes the loop counters of the copy that the compiler writes
// for the arrays below for reserved names of ours.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
struct SimChip {
    SimRegister common[SIM_REGISTERS];                 // 0x50-0x5f and 0x4e, 0x4f unused here
    SimRegister banked[SIM_BANKS][SIM_BANKED_COUNT];   // 0x50-0x5f of each bank
    std::uint8_t bank_select = 0x80;                   // register 0x4e
    std::uint8_t vendor_high = 0x5c;                   // 0x4f while bit 7 of 0x4e is set
    std::uint8_t vendor_low = 0xa3;                    // 0x4f while it is clear
    bool readback_fixed = false;                       // a busy or foreign chip:
    std::uint8_t readback = 0;                         //   0x295 always reads this
    bool absent = false;                               // no chip: reads 0xff, writes lost
    std::uint8_t selected = 0;                         // register number in the address port
    SimSuperIo superio;                                // the configuration ports 0x2e/0x2f

    std::vector<std::uint8_t> queue;                   // later values of every sequence

    SimRegister &reg(int number); // the register as the current bank shows it
    // The register as the current bank shows it, for a look that does not
    // take a sequence's value.
    const SimRegister &reg(int number) const;
    std::uint8_t read(SimRegister &r);
    void set_sequence(SimRegister &r, const std::vector<std::uint8_t> &values);
};

// The ports as the chip answers them: the monitor's address and data
// ports while its logical device is active, the configuration ports in
// configuration mode; any other port answers as an empty bus.
std::uint8_t sim_read_port(SimChip &chip, std::uint16_t port);
void sim_write_port(SimChip &chip, std::uint16_t port, std::uint8_t value);

// The sample board that the simulated program shows when given no state,
// set up on a chip as constructed (registers read 0, defaults elsewhere).
// It sets only the registers it names and resets nothing: the simulated
// program loads it once, onto its chip as the program starts. A state file
// may be loaded onto a chip in any state, so its loader starts from a fresh
// one (sim_load_state_file).
void sim_load_sample_board(SimChip &chip);

// Whether the chip's own conversions overwrite register `reg` of `bank`
// (the voltage, temperature and fan readings) while monitoring runs.
bool sim_is_measured(int reg, int bank);
