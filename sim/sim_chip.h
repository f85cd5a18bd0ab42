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

    std::vector<std::uint8_t> queue;                   // later values of every sequence

    SimRegister &reg(int number); // the register as the current bank shows it
    std::uint8_t read(SimRegister &r);
    void set_sequence(SimRegister &r, const std::vector<std::uint8_t> &values);
};

// The ports as the chip answers them.  Ports other than the address and
// data ports answer as an empty bus.
std::uint8_t sim_read_port(SimChip &chip, std::uint16_t port);
void sim_write_port(SimChip &chip, std::uint16_t port, std::uint8_t value);

// The sample board that the simulated program shows when given no state,
// set up on a chip as constructed (registers read 0, defaults elsewhere).
// It sets only the registers it names and resets nothing: the simulated
// program loads it once, onto its chip as the program starts. A state file
// may be loaded onto a chip in any state, so its loader starts from a fresh
// one (sim_load_state_file).
void sim_load_sample_board(SimChip &chip);
