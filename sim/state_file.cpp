// SPDX-License-Identifier: GPL-2.0-or-later
#include "state_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../text/hex_digit.h"
#include "chip_files.h"
#include "sim_chip.h"

namespace {
using Words = std::vector<std::string>;

// Rows below this count are stored; the rows after them only have their label and number of values
// checked.
constexpr int TABLE_ROWS = 8;      // rows 0x00-0x70: registers 0x00-0x7f
constexpr int MIRROR_ROWS = 8;     // rows 0x80-0xf0 mirror them and are ignored
constexpr int ROW_BYTES = 16;

// CR counts as a blank, so a file with CRLF line ends splits into the same words as one with plain
// newlines. Text of blanks alone gives no words.
Words split_words(const std::string &text)
{
    Words words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r'))
            ++i;
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r')
            ++i;
        // Trailing blanks leave i at start with nothing between them, which must not become an
        // empty word.
        if (i > start)
            words.push_back(text.substr(start, i - start));
    }
    return words;
}

// A word as it may go into a one-line message: printable and short.
std::string shown(const std::string &word)
{
    constexpr std::size_t MAX_SHOWN = 32;
    std::string out;
    for (std::size_t i = 0; i < word.size() && i < MAX_SHOWN; ++i) {
        // Where char is signed, a byte of 0x80 or more would be negative; as unsigned it lies
        // above the printable range and becomes '?'.
        const unsigned char c = static_cast<unsigned char>(word[i]);
        out += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
    }
    if (word.size() > MAX_SHOWN)
        out += "...";
    return "'" + out + "'";
}

// RANGE is a well-formed number above 255, BAD is no number at all; they are kept apart so that
// callers can word the message to fit.
enum class Number : std::uint8_t { OK, BAD, RANGE };

// Decimal or 0x hex, 0 to 255.
Number parse_byte(const std::string &word, int &value)
{
    // The length test asks for a digit after the prefix: a bare "0x" is taken as decimal and fails
    // at its 'x'. A leading zero does not mean octal, so "010" is ten.
    const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    const int base = hex ? 16 : 10;
    std::size_t i = hex ? 2 : 0;
    if (i >= word.size())
        return Number::BAD;
    long v = 0;
    for (; i < word.size(); ++i) {
        const int d = hex_digit(word[i]);
        if (d < 0 || d >= base)
            return Number::BAD;
        // The scan goes on after v passes 255, so that a later bad character still gives BAD.
        // "0x1ff" makes v 1, 31, 511 and ends as RANGE; "999z" is BAD. Since v grows only from 255
        // or less, no length of word can overflow it.
        if (v <= 255)
            v = v * base + d; // stops growing once out of range
    }
    if (v > 255)
        return Number::RANGE;
    // value is written only on success; with BAD or RANGE the caller's variable keeps what it
    // held.
    value = static_cast<int>(v);
    return Number::OK;
}

std::string hex2(int v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02x", v & 0xff);
    return buf;
}

// Table cells and row labels are two bare digits without "0x", unlike the numbers in settings,
// which parse_byte reads.
bool is_hex_byte(const std::string &w)
{
    return w.size() == 2 && hex_digit(w[0]) >= 0 && hex_digit(w[1]) >= 0;
}

// isadump's column header: 0 1 2 ... f.
bool is_table_header(const Words &w)
{
    if (w.size() != ROW_BYTES)
        return false;
    // Each word must be the single digit of its own column. An upper-case letter is refused even
    // where its value would fit the column.
    for (std::size_t i = 0; i < w.size(); ++i)
        if (w[i].size() != 1 || hex_digit(w[i][0]) != static_cast<int>(i) ||
            (w[i][0] >= 'A' && w[i][0] <= 'F'))
            return false;
    return true;
}

// "70:" -> 0x70; -1 for anything else.
int row_label(const Words &w)
{
    // The second digit must be 0, so "75:" is not a label. The empty test comes first because
    // blank lines reach this function with no words.
    if (w.empty() || w[0].size() != 3 || w[0][2] != ':' || !is_hex_byte(w[0].substr(0, 2)) ||
        hex_digit(w[0][1]) != 0)
        return -1;
    return hex_digit(w[0][0]) * 16;
}

// Reads the text line by line into chip_. A line goes to the open table while there is one,
// otherwise it is a header, a setting or stray text; settings are split at '=' and handed on to
// the method for their kind. The first problem sets error_ through fail() and ends the load. The
// table state is carried from line to line and run() does not reset all of it, so each text needs
// a new Loader.
class Loader {
public:
    Loader(const char *name, SimChip &chip, std::string &error)
        : name_(name), chip_(chip), error_(error)
    {
    }

    // The text is walked twice: once up to the first table header, if there is one, then from the
    // start to apply each line in file order.
    bool run(const char *text, std::size_t length)
    {
        chip_ = SimChip{};
        // Whether the file holds a table at all decides how a stray line is
        // taken, so a first pass looks for one.  Each pass splits one line
        // at a time: a file of a million empty lines split at once would
        // take some eighty times its size.
        has_tables_ = false;
        for (Lines lines(text, length); !has_tables_ && lines.next();)
            has_tables_ = is_table_header(lines.words());

        line_no_ = 0; // after the loop, the last line: where a table cut short ends
        for (Lines lines(text, length); lines.next();) {
            ++line_no_;
            if (!line(lines.words()))
                return false;
        }
        // Text that stops inside a table still has that table to apply, or to refuse if it is too
        // short. A table of all sixteen rows was closed at its last row, so in_table_ is already
        // false.
        return !in_table_ || end_table();
    }

private:
    // The text's lines in turn, each ended by '\n'; a last line without
    // one counts when it holds anything.
    class Lines {
    public:
        Lines(const char *text, std::size_t length) : text_(text), length_(length) {}

        bool next()
        {
            // Text that ends in '\n' has no further empty line after it. With "a\nb", at_ goes
            // from 0 to 2 and then to 4, one past the length, which is why the test is >= and not
            // ==.
            if (at_ >= length_)
                return false;
            // The search is bounded by the length, so the text needs no terminator and a zero byte
            // in it does not end a line.
            const void *nl = std::memchr(text_ + at_, '\n', length_ - at_);
            const std::size_t end = nl ? static_cast<std::size_t>(static_cast<const char *>(nl) - text_) : length_;
            line_.assign(text_ + at_, end - at_);
            at_ = end + 1;
            return true;
        }

        // The comment goes before the split, so a line holding only a comment has no words and
        // counts as blank.
        Words words() const { return split_words(strip_comment(line_)); }

    private:
        const char *text_;
        std::size_t length_;
        std::size_t at_ = 0;
        std::string line_;
    };

    static std::string strip_comment(const std::string &line)
    {
        const std::size_t hash = line.find('#');
        return hash == std::string::npos ? line : line.substr(0, hash);
    }

    // The result is always false, so a bool method can report and leave in one statement.
    // table_row() has a result of its own and returns Row::BAD after the call.
    bool fail(const std::string &what)
    {
        error_ = std::string(name_) + ":" + std::to_string(line_no_) + ": " + what;
        return false;
    }

    bool line(const Words &w)
    {
        if (in_table_) {
            switch (table_row(w)) {
            case Row::TAKEN:
                return true;
            case Row::BAD:
                return false;
            // The first line that is not a row closes the table, even a blank one. The same line
            // is then handled below like any other, so a setting or a new header directly after a
            // table is not lost.
            case Row::NOT_A_ROW:
                if (!end_table())
                    return false;
                break;
            }
        }
        if (w.empty())
            return true;
        // table_ is not cleared here. end_table() uses it only after eight rows, taken in order,
        // have overwritten all 128 bytes, so nothing of an earlier table shows through.
        if (is_table_header(w)) {
            in_table_ = true;
            rows_ = 0;
            return true;
        }
        // This has to come before stray text is let through below: otherwise the rows of a dump
        // that lost its header would be skipped in silence.
        if (row_label(w) >= 0)
            return fail("isadump row " + shown(w[0]) + " outside a table (no column header above it)");
        if (w.size() == 1 && w[0] == "absent") {
            chip_.absent = true;
            return true;
        }
        bool has_equals = false;
        for (const std::string &word : w)
            if (word.find('=') != std::string::npos)
                has_equals = true;
        // Without '=' a line may be skipped only in a file that has a table somewhere, before or
        // after it. A line with '=' is parsed strictly in both kinds of file.
        if (!has_equals) {
            if (has_tables_)
                return true; // text around a dump: a prompt, isadump's warning
            return fail("unknown setting " + shown(w[0]));
        }
        return setting(w);
    }

    // Settings: the words before and after the one '='.
    bool setting(const Words &w)
    {
        Words left;
        Words right;
        Words *side = &left; // the right once an '=' is seen
        int equals = 0;
        for (const std::string &word : w) {
            std::size_t from = 0;
            // The '=' may touch its neighbours, so each word is cut at every '=' in it: "bank1
            // 0x52=1 2" gives left {bank1, 0x52} and right {1, 2}. Empty pieces are dropped, and a
            // second '=' is only counted here and refused below.
            for (std::size_t eq = word.find('='); eq != std::string::npos; eq = word.find('=', from)) {
                if (eq > from)
                    side->push_back(word.substr(from, eq - from));
                ++equals;
                side = &right;
                from = eq + 1;
            }
            if (from < word.size())
                side->push_back(word.substr(from));
        }
        if (equals > 1)
            return fail("more than one '=' on a line");
        // The code below reads left[0] without a further test and relies on this one.
        if (left.empty())
            return fail("a value with nothing to set before '='");

        // All values are parsed before the name on the left is looked at, so a bad number is
        // reported ahead of an unknown setting and nothing is stored from such a line.
        std::vector<std::uint8_t> values;
        for (const std::string &word : right) {
            int v = 0;
            switch (parse_byte(word, v)) {
            case Number::BAD:
                return fail("bad number " + shown(word));
            case Number::RANGE:
                return fail("number " + shown(word) + " out of range (0 to 255)");
            case Number::OK:
                values.push_back(static_cast<std::uint8_t>(v));
                break;
            }
        }

        const std::string &what = left[0];
        if (what == "absent")
            return fail("'absent' takes no value");
        if (what == "vendor" || what == "address-readback") {
            if (left.size() != 1)
                return fail("unknown setting " + shown(left[0] + " " + left[1]));
            return special(what, values);
        }
        // Only the prefix is compared, so that "bank9" or "banks" is reported as an unknown bank
        // by banked() and not as an unknown setting.
        if (what.compare(0, 4, "bank") == 0)
            return banked(left, values);
        if (what == "superio")
            return superio(left, values);
        if (left.size() != 1)
            return fail("unknown setting " + shown(left[0] + " " + left[1]));
        int reg = 0;
        if (!register_number(what, reg))
            return false;
        if (values.empty())
            return fail("no value for register " + hex2(reg));
        // One address stands for a different register in each bank, so a value without a bank
        // would have no single place to go.
        if (sim_is_banked(reg))
            return fail("register " + hex2(reg) + " is banked: give its bank, as in 'bank1 " +
                        hex2(reg) + " = ...'");
        // Two bytes lie behind this one address, and a single register's sequence could not tell
        // which is meant.
        if (reg == SIM_REG_VENDOR)
            return fail("register 0x4f is the vendor ID: set it with 'vendor = HIGH LOW'");
        if (reg == SIM_REG_BANK_SELECT) {
            if (values.size() != 1)
                return fail("register 0x4e takes one starting value");
            chip_.bank_select = values[0];
            return true;
        }
        chip_.set_sequence(chip_.common[reg], values);
        return true;
    }

    // Sets reg to a number in 0x00-0x7f, which callers use as an array index, or reports the
    // problem itself, so callers just return false. A word that is no number is more likely a
    // misspelt name, hence the "unknown setting" message.
    bool register_number(const std::string &word, int &reg)
    {
        switch (parse_byte(word, reg)) {
        case Number::OK:
            if (reg < SIM_REGISTERS)
                return true;
            return fail("register " + shown(word) + " out of range (0x00 to 0x7f)");
        case Number::RANGE:
            return fail("register " + shown(word) + " out of range (0x00 to 0x7f)");
        case Number::BAD:
            break;
        }
        return fail("unknown setting " + shown(word));
    }

    // setting() sends only its two names here, so whatever is not "vendor" is "address-readback".
    bool special(const std::string &what, const std::vector<std::uint8_t> &values)
    {
        if (what == "vendor") {
            if (values.size() != 2)
                return fail("'vendor' takes two values: HIGH LOW");
            chip_.vendor_high = values[0];
            chip_.vendor_low = values[1];
            return true;
        }
        if (values.size() != 1)
            return fail("'address-readback' takes one value");
        chip_.readback_fixed = true;
        chip_.readback = values[0];
        return true;
    }

    bool banked(const Words &left, const std::vector<std::uint8_t> &values)
    {
        const std::string &word = left[0];
        // Exactly "bank" and one digit, which keeps the index word[4] - '0' within 0 to 7.
        if (word.size() != 5 || word[4] < '0' || word[4] > '7')
            return fail("unknown bank " + shown(word) + " (bank0 to bank7)");
        if (left.size() != 2)
            return fail(left.size() < 2 ? "no register after " + shown(word)
                                        : "unknown setting " + shown(left[2]));
        int reg = 0;
        if (!register_number(left[1], reg))
            return false;
        // Besides giving a clearer message, this guards the subtraction of SIM_BANKED_FIRST below,
        // which makes an index only for a banked register.
        if (!sim_is_banked(reg))
            return fail("register " + hex2(reg) + " is not banked: leave out " + shown(word));
        if (values.empty())
            return fail("no value for register " + hex2(reg));
        chip_.set_sequence(chip_.banked[word[4] - '0'][reg - SIM_BANKED_FIRST], values);
        return true;
    }

    // "superio REG = V" for a global configuration register (0x00-0x2f),
    // "superio DEV REG = V" for register 0x30-0xff of logical device DEV.
    bool superio(const Words &left, const std::vector<std::uint8_t> &values)
    {
        if (left.size() != 2 && left.size() != 3)
            return fail("'superio' takes a register, or a logical device and a register");
        // number[0] is the register in the short form but the device in the long one, where
        // number[1] is the register.
        int number[2] = {0, 0};
        for (std::size_t i = 1; i < left.size(); ++i) {
            switch (parse_byte(left[i], number[i - 1])) {
            case Number::OK:
                break;
            case Number::BAD:
                return fail("bad number " + shown(left[i]));
            case Number::RANGE:
                return fail("number " + shown(left[i]) + " out of range (0 to 255)");
            }
        }
        if (values.size() != 1)
            return fail("'superio' takes one value");
        if (left.size() == 2) {
            if (number[0] >= SIM_SIO_GLOBALS)
                return fail("configuration register " + hex2(number[0]) +
                            " belongs to a logical device: give it, as in 'superio 0x0b " + hex2(number[0]) +
                            " = ...'");
            chip_.superio.global[number[0]] = values[0];
            return true;
        }
        // Both tests must pass before device_reg() is called. The register needs no upper test, as
        // parse_byte() has already held it to 0xff.
        if (number[0] >= SIM_SIO_DEVICES)
            return fail("no logical device " + hex2(number[0]) + " (0x00 to 0x0b)");
        if (number[1] < SIM_SIO_GLOBALS)
            return fail("configuration register " + hex2(number[1]) + " is global: leave out the device");
        chip_.superio.device_reg(number[0], number[1]) = values[0];
        return true;
    }

    // With BAD the message is already in error_; NOT_A_ROW is no error and leaves the line to be
    // read as something else.
    enum class Row : std::uint8_t { TAKEN, NOT_A_ROW, BAD };

    Row table_row(const Words &w)
    {
        const int label = row_label(w);
        if (label < 0)
            return Row::NOT_A_ROW;
        // Rows must come without gaps or repeats: after three rows only "30:" is taken. This also
        // keeps label + i below 128 for the rows that are stored.
        if (label != rows_ * 16) {
            fail("isadump row " + shown(w[0]) + " out of order (expected " + hex2(rows_ * 16) + ")");
            return Row::BAD;
        }
        if (w.size() != ROW_BYTES + 1) {
            fail("isadump row " + shown(w[0]) + " has " + std::to_string(w.size() - 1) + " values, not 16");
            return Row::BAD;
        }
        // In the mirror rows the values themselves are not looked at, so even one that is not hex
        // passes there.
        if (rows_ < TABLE_ROWS) {
            for (int i = 0; i < ROW_BYTES; ++i) {
                const std::string &value = w[static_cast<std::size_t>(i) + 1];
                if (!is_hex_byte(value)) {
                    fail("bad isadump value " + shown(value));
                    return Row::BAD;
                }
                // A value "a3" in the last column of row "40:" puts 10 * 16 + 3 = 163 at index
                // 0x4f.
                table_[label + i] = static_cast<std::uint8_t>(hex_digit(value[0]) * 16 + hex_digit(value[1]));
            }
        }
        // The sixteenth row closes the table at once. The result can be ignored because
        // end_table() fails only with fewer than eight rows.
        if (++rows_ == TABLE_ROWS + MIRROR_ROWS)
            end_table();
        return Row::TAKEN;
    }

    // A finished table: the first gives every register outside the banks and
    // 0x4e; each table's row 0x50 is the bank that its own 0x4e selects.
    bool end_table()
    {
        in_table_ = false;
        // Eight rows hold every register, so a dump that stops anywhere in the mirror rows is
        // still accepted.
        if (rows_ < TABLE_ROWS)
            return fail("isadump table ends before row " + hex2(rows_ * 16));
        // Bit 7 of the table's own 0x4e tells which vendor byte its 0x4f shows: high when set, low
        // when clear. Two dumps that differ in this bit give both bytes; with one, the other byte
        // stays as it was.
        const std::uint8_t select = table_[SIM_REG_BANK_SELECT];
        if (!seen_table_) {
            seen_table_ = true;
            for (int r = 0; r < SIM_REGISTERS; ++r)
                if (!sim_is_banked(r) && r != SIM_REG_BANK_SELECT && r != SIM_REG_VENDOR)
                    chip_.common[r].set(table_[r]);
            chip_.bank_select = select;
        }
        (select & 0x80 ? chip_.vendor_high : chip_.vendor_low) = table_[SIM_REG_VENDOR];
        // The mask keeps the bank number alone: a select of 0x81 fills bank 1. A later table with
        // the same bank replaces these values.
        for (int i = 0; i < SIM_BANKED_COUNT; ++i)
            chip_.banked[select & (SIM_BANKS - 1)][i].set(table_[SIM_BANKED_FIRST + i]);
        return true;
    }

    const char *name_;
    SimChip &chip_;
    std::string &error_;
    // Counts from 1 and goes into each message through fail().
    std::size_t line_no_ = 0;
    bool has_tables_ = false;
    bool in_table_ = false;
    bool seen_table_ = false;
    // Rows taken from the open table so far; the next label must be this times 16.
    int rows_ = 0;
    // The open table's registers 0x00-0x7f, held back from chip_ until end_table() accepts the
    // table.
    std::uint8_t table_[SIM_REGISTERS] = {};
};
} // namespace

bool sim_parse_state(const char *name, const char *text, std::size_t length, SimChip &chip,
                     std::string &error)
{
    return Loader(name, chip, error).run(text, length);
}

bool sim_load_state_file(const char *path, SimChip &chip, std::string &error)
{
    std::FILE *f = sim_open_input(path, error);
    if (!f)
        return false;
    // A state file is a few KiB; anything far larger (a log, a wrong path)
    // is refused instead of read to its end.
    constexpr std::size_t MAX_STATE = 1 << 20;
    std::string text;
    char buf[4096];
    // A short read is the end of the file or an error: no read after it.
    std::size_t n = 0;
    // The size test stops the reading at most one buffer past the limit. A file of exactly 1 MiB
    // still passes: the next read brings nothing and ends the loop.
    do {
        n = std::fread(buf, 1, sizeof buf, f);
        text.append(buf, n);
    } while (n == sizeof buf && text.size() <= MAX_STATE);
    const bool failed = std::ferror(f);
    if (!failed && text.size() > MAX_STATE) {
        std::fclose(f);
        error = std::string(path) + ": larger than 1 MiB, not a state file";
        return false;
    }
    // Taken before fclose(), which may change errno.
    const int why = errno;
    std::fclose(f);
    if (failed) {
        error = std::string(path) + ": " + std::strerror(why);
        return false;
    }
    return sim_parse_state(path, text.data(), text.size(), chip, error);
}
