// SPDX-License-Identifier: GPL-2.0-or-later
// The hardware monitor of the W83627HF, reached LM78-style through an
// address port and a data port.  The layer keeps no state of its own:
// whatever register the last call selected stays selected in the chip.
#pragma once

#include <cstdint>

constexpr std::uint16_t LM78_BASE_PORT = 0x290;    // named in the report's error message
constexpr std::uint16_t LM78_ADDRESS_PORT = 0x295; // selects a register; reads back with busy in bit 7
constexpr std::uint16_t LM78_DATA_PORT = 0x296;    // reads or writes the selected register

// Registers the report uses.
constexpr int LM78_REG_VCORE = 0x20; // 0x20-0x26: the seven voltage inputs
constexpr int LM78_REG_AGP = 0x21;
constexpr int LM78_REG_CHIPSET = 0x22;
constexpr int LM78_REG_5V = 0x23;
constexpr int LM78_REG_DIMM = 0x24;
constexpr int LM78_REG_BATT = 0x25;
constexpr int LM78_REG_STANDBY = 0x26;
constexpr int LM78_REG_BOARD_TEMP = 0x27; // whole degrees Celsius, unsigned
constexpr int LM78_REG_FAN1 = 0x28;       // tachometer counts; 255 is no usable reading
constexpr int LM78_REG_FAN2 = 0x29;
constexpr int LM78_REG_FAN3 = 0x2A;
constexpr int LM78_REG_FAN_DIV12 = 0x47;  // bits 5-4 fan 1, bits 7-6 fan 2: divisor exponents
constexpr int LM78_REG_FAN_DIV3 = 0x4B;   // bits 7-6 fan 3
constexpr int LM78_REG_BANK_SELECT = 0x4E; // low bits: bank of 0x50-0x5f; bit 7: vendor byte shown
constexpr int LM78_REG_VENDOR_ID = 0x4F;
constexpr int LM78_REG_CPU_TEMP = 0x50;   // banks 1 and 2: CPU0, CPU1, two's complement
constexpr int LM78_REG_CPU_CONFIG = 0x52; // banks 1 and 2: bit 0 set means the sensor is stopped
constexpr int LM78_CPU_STOPPED = 0x01;

// Values written to the bank select.
constexpr int LM78_BANK0_VENDOR_HIGH = 0x80; // bank 0, vendor high byte in 0x4F
constexpr int LM78_BANK0_VENDOR_LOW = 0x00;  // bank 0, vendor low byte in 0x4F
constexpr int LM78_BANK1 = 0x81;
constexpr int LM78_BANK2 = 0x82;

// Winbond's vendor ID as 0x4F shows it.
constexpr int LM78_VENDOR_HIGH = 0x5C;
constexpr int LM78_VENDOR_LOW = 0xA3;

constexpr int LM78_BUSY_FLAG = 0x80;

int LM78_INIT();                        // always 0; touches no hardware
int LM78_EXIST();                       // 1 when the chip answers, else 0
int LM78_BUSY();                        // 1 when bit 7 of the address port is set
int LM78_READ(int reg);                 // 0 to 255
void LM78_WRITE(int reg, int value);
