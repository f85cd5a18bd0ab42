// SPDX-License-Identifier: GPL-2.0-or-later
#include "state_writer.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "sim_chip.h"

namespace {
// The "0x" is needed: the reader takes a number without it as decimal, so a bare 10 would load as
// ten and not sixteen.
void append_hex(std::string &out, unsigned v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02x", v & 0xffu);
    out += buf;
}

// "= V V ...": the value due next, then the rest of its sequence.
void append_values(std::string &out, const SimChip &chip, const SimRegister &r)
{
    out += " =";
    out += ' ';
    append_hex(out, r.value);
    // Queued values sit in one array belonging to the chip; a register holds only where its own
    // begin and how many are left. With value 1 and two left, 2 and 3, the line ends "= 0x01 0x02
    // 0x03".
    for (std::uint32_t i = 0; i < r.remaining; ++i) {
        out += ' ';
        append_hex(out, chip.queue[r.queued + i]);
    }
    out += '\n';
}
} // namespace

// Writes settings lines only, never a table, so the reader applies each line strictly. Registers
// are written even when 0, while the configuration space is reduced to its differences.
std::string sim_format_state(const SimChip &chip)
{
    std::string out = "# the whole simulated chip\n";
    if (chip.absent)
        out += "absent\n";
    if (chip.readback_fixed) {
        out += "address-readback = ";
        append_hex(out, chip.readback);
        out += '\n';
    }
    out += "vendor = ";
    append_hex(out, chip.vendor_high);
    out += ' ';
    append_hex(out, chip.vendor_low);
    out += "\n0x4e = ";
    append_hex(out, chip.bank_select);
    out += '\n';
    for (int r = 0; r < SIM_REGISTERS; ++r) {
        // Banked registers follow with their bank further down, and the other two are written
        // above under forms of their own. The reader refuses a banked register or 0x4f given as a
        // plain register.
        if (sim_is_banked(r) || r == SIM_REG_BANK_SELECT || r == SIM_REG_VENDOR)
            continue;
        append_hex(out, static_cast<unsigned>(r));
        append_values(out, chip, chip.common[r]);
    }
    // The configuration space where it differs from the chip's defaults,
    // from which every load starts.
    const SimSuperIo defaults;
    for (int r = 0; r < SIM_SIO_GLOBALS; ++r) {
        if (chip.superio.global[r] != defaults.global[r]) {
            out += "superio ";
            append_hex(out, static_cast<unsigned>(r));
            out += " = ";
            append_hex(out, chip.superio.global[r]);
            out += '\n';
        }
    }
    // These registers start where the global ones end, and the line names the device first, as the
    // reader expects of the three-word form.
    for (int d = 0; d < SIM_SIO_DEVICES; ++d) {
        for (int r = SIM_SIO_GLOBALS; r < 0x100; ++r) {
            if (chip.superio.device_reg(d, r) != defaults.device_reg(d, r)) {
                out += "superio ";
                append_hex(out, static_cast<unsigned>(d));
                out += ' ';
                append_hex(out, static_cast<unsigned>(r));
                out += " = ";
                append_hex(out, chip.superio.device_reg(d, r));
                out += '\n';
            }
        }
    }
    for (int bank = 0; bank < SIM_BANKS; ++bank) {
        for (int i = 0; i < SIM_BANKED_COUNT; ++i) {
            out += "bank";
            // One character is enough for the bank only while there are at most ten; the reader
            // takes a single digit, 0 to 7.
            out += static_cast<char>('0' + bank);
            out += ' ';
            append_hex(out, static_cast<unsigned>(SIM_BANKED_FIRST + i));
            append_values(out, chip, chip.banked[bank][i]);
        }
    }
    return out;
}

bool sim_write_state_file(const char *path, const SimChip &chip, std::string &error)
{
    std::FILE *f = std::fopen(path, "w");
    if (!f) {
        error = std::string(path) + ": " + std::strerror(errno);
        return false;
    }
    const std::string text = sim_format_state(chip);
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Kept for a failed write, since fclose() may change errno.
    const int why = errno;
    // Output may still be buffered until this call, so a full disk can show up only here. The file
    // counts as written only if both steps succeed.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        error = std::string(path) + ": " + std::strerror(written ? errno : why);
        return false;
    }
    return true;
}
