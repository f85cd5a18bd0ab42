// SPDX-License-Identifier: GPL-2.0-or-later
// A one-pass walk of a table's AML, after ACPI's grammar: the objects that
// open a scope (Scope, Device, ThermalZone, Processor, PowerResource,
// Method) and the bodies of If, Else and While are walked term by term; the
// field lists, buffers and packages are passed over by their package
// length; any other term is an expression, passed over by its operator's
// operand count.  A method called in an expression takes operands the walk
// cannot know of: they are then read as terms of their own, which every
// package's length keeps inside that package.  A byte the walk does not
// know is stepped over alone.  Every step moves forward, so the walk ends.
#include "acpi_regions.h"

#include <cstdint>
#include <cstring>

namespace {
constexpr std::size_t HEADER_SIZE = 36;
constexpr std::size_t HEADER_LENGTH_AT = 4;
constexpr std::size_t HEADER_REVISION_AT = 8;
// Nested packages and operands beyond this are passed over: the walk's
// stack stays small whatever the table.
constexpr unsigned MAX_NESTING = 48;

constexpr std::uint8_t SYSTEM_IO = 0x01;

// Opcodes (ACPI's AML encoding).
enum : std::uint8_t {
    ZERO_OP = 0x00,
    ONE_OP = 0x01,
    ALIAS_OP = 0x06,
    NAME_OP = 0x08,
    BYTE_PREFIX = 0x0a,
    WORD_PREFIX = 0x0b,
    DWORD_PREFIX = 0x0c,
    STRING_PREFIX = 0x0d,
    QWORD_PREFIX = 0x0e,
    SCOPE_OP = 0x10,
    BUFFER_OP = 0x11,
    PACKAGE_OP = 0x12,
    VAR_PACKAGE_OP = 0x13,
    METHOD_OP = 0x14,
    EXTERNAL_OP = 0x15,
    DUAL_NAME_PREFIX = 0x2e,
    MULTI_NAME_PREFIX = 0x2f,
    EXT_OP_PREFIX = 0x5b,
    ROOT_CHAR = 0x5c,
    PARENT_PREFIX = 0x5e,
    LOCAL0_OP = 0x60,
    ARG6_OP = 0x6e,
    MATCH_OP = 0x89,
    IF_OP = 0xa0,
    ELSE_OP = 0xa1,
    WHILE_OP = 0xa2,
    ONES_OP = 0xff,
};

// After EXT_OP_PREFIX.
enum : std::uint8_t {
    MUTEX_OP = 0x01,
    EVENT_OP = 0x02,
    ACQUIRE_OP = 0x23,
    FATAL_OP = 0x32,
    REGION_OP = 0x80,
    FIELD_OP = 0x81,
    DEVICE_OP = 0x82,
    PROCESSOR_OP = 0x83,
    POWER_RES_OP = 0x84,
    THERMAL_ZONE_OP = 0x85,
    INDEX_FIELD_OP = 0x86,
    BANK_FIELD_OP = 0x87,
    DATA_REGION_OP = 0x88,
};

// How many operands (TermArg, SuperName or Target, each read as a term
// argument) an expression's one-byte opcode takes; NO_EXPRESSION for bytes
// that start none.
constexpr std::uint8_t NO_EXPRESSION = 0xff;
struct OperandCounts {
    std::uint8_t count[256];
    constexpr OperandCounts() : count()
    {
        for (std::uint8_t &c : count)
            c = NO_EXPRESSION;
        const unsigned char none[] = {0x9f, 0xa3, 0xa5, 0xcc}; // Continue, Noop, Break, BreakPoint
        for (const unsigned char op : none)
            count[op] = 0;
        // RefOf, Increment, Decrement, DerefOf, SizeOf, ObjectType, LNot, Return
        const unsigned char one[] = {0x71, 0x75, 0x76, 0x83, 0x87, 0x8e, 0x92, 0xa4};
        for (const unsigned char op : one)
            count[op] = 1;
        // Store, Not, FindSetLeftBit, FindSetRightBit, Notify, LAnd, LOr,
        // LEqual, LGreater, LLess, ToBuffer, ToDecimalString, ToHexString,
        // ToInteger, CopyObject
        const unsigned char two[] = {0x70, 0x80, 0x81, 0x82, 0x86, 0x90, 0x91, 0x93,
                                     0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9d};
        for (const unsigned char op : two)
            count[op] = 2;
        // Add, Concatenate, Subtract, Multiply, ShiftLeft, ShiftRight, And,
        // Nand, Or, Nor, Xor, ConcatenateResTemplate, Mod, Index, and the
        // Create*Field operators, ToString
        const unsigned char three[] = {0x72, 0x73, 0x74, 0x77, 0x79, 0x7a, 0x7b, 0x7c, 0x7d, 0x7e,
                                       0x7f, 0x84, 0x85, 0x88, 0x8a, 0x8b, 0x8c, 0x8d, 0x8f, 0x9c};
        for (const unsigned char op : three)
            count[op] = 3;
        count[0x78] = 4; // Divide: dividend, divisor, remainder, quotient
        count[0x9e] = 4; // Mid
    }
};
constexpr OperandCounts OPERANDS;

// The same for the two-byte expressions after EXT_OP_PREFIX.
struct ExtOperandCounts {
    std::uint8_t count[256];
    constexpr ExtOperandCounts() : count()
    {
        for (std::uint8_t &c : count)
            c = NO_EXPRESSION;
        count[0x30] = 0; // Revision
        count[0x31] = 0; // Debug
        count[0x33] = 0; // Timer
        const unsigned char one[] = {0x21, 0x22, 0x24, 0x26, 0x27}; // Stall, Sleep, Signal, Reset, Release
        for (const unsigned char op : one)
            count[op] = 1;
        const unsigned char two[] = {0x12, 0x20, 0x25, 0x28, 0x29}; // CondRefOf, Load, Wait, FromBCD, ToBCD
        for (const unsigned char op : two)
            count[op] = 2;
        count[0x13] = 4; // CreateField
        count[0x1f] = 6; // LoadTable
    }
};
constexpr ExtOperandCounts EXT_OPERANDS;

// What each byte can be in a name string, looked up once a byte.
enum : std::uint8_t { LEAD = 1, NAME = 2, STARTS_NAME = 4 };
struct CharClasses {
    std::uint8_t of[256];
    constexpr CharClasses() : of()
    {
        for (unsigned c = 'A'; c <= 'Z'; ++c)
            of[c] = LEAD | NAME | STARTS_NAME;
        of[unsigned{'_'}] = LEAD | NAME | STARTS_NAME;
        for (unsigned c = '0'; c <= '9'; ++c)
            of[c] = NAME;
        of[ROOT_CHAR] = of[PARENT_PREFIX] = of[DUAL_NAME_PREFIX] = of[MULTI_NAME_PREFIX] = STARTS_NAME;
    }
};
constexpr CharClasses CHARS;

// The length of the operands that are one opcode and fixed bytes:
// constants, Locals and Args; 0 for any other first byte.
struct FixedLengths {
    std::uint8_t of[256];
    constexpr FixedLengths() : of()
    {
        of[ZERO_OP] = of[ONE_OP] = 1;
        of[static_cast<unsigned>(ONES_OP)] = 1;
        for (unsigned op = LOCAL0_OP; op <= ARG6_OP; ++op)
            of[op] = 1;
        of[BYTE_PREFIX] = 2;
        of[WORD_PREFIX] = 3;
        of[DWORD_PREFIX] = 5;
        of[QWORD_PREFIX] = 9;
    }
};
constexpr FixedLengths FIXED;

// Inlined: they run for nearly every byte of a method's body.
[[gnu::always_inline]] inline bool lead_char(std::uint8_t c) { return CHARS.of[c] & LEAD; }
[[gnu::always_inline]] inline bool starts_name(std::uint8_t c) { return CHARS.of[c] & STARTS_NAME; }
[[gnu::always_inline]] inline bool valid_segment(const std::uint8_t *seg)
{
    return (CHARS.of[seg[0]] & LEAD) && (CHARS.of[seg[1]] & CHARS.of[seg[2]] & CHARS.of[seg[3]] & NAME);
}

bool same_path(const AcpiPath &a, const AcpiPath &b)
{
    return a.depth == b.depth && std::memcmp(a.segment, b.segment, 4 * std::size_t{a.depth}) == 0;
}

// A name string as the table holds it: where it ends and what it says,
// before it is placed in the namespace.
struct NameString {
    std::size_t end = 0; // 0: no name string there
    std::size_t segments = 0; // where its segments start
    std::size_t count = 0;
    unsigned up = 0; // '^' prefixes
    bool root = false;

    bool search_up() const { return !root && up == 0 && count == 1; }
};

class Walker {
public:
    Walker(const std::uint8_t *aml, std::size_t end, bool wide, AcpiNamespace *ns)
        : t_(aml), end_(end), wide_(wide), ns_(ns)
    {
    }

    void walk() { term_list(0, end_, AcpiPath{}, 0); }

private:
    // A PkgLength at p: `body` is where the package's contents start, the
    // return value where the package ends, kept within `end`.
    std::size_t package(std::size_t p, std::size_t end, std::size_t *body) const
    {
        if (p >= end) {
            *body = end;
            return end;
        }
        const std::uint8_t lead = t_[p];
        const unsigned follow = lead >> 6;
        std::size_t length = follow ? lead & 0x0fu : lead & 0x3fu;
        if (end - p <= follow) {
            *body = end;
            return end;
        }
        for (unsigned i = 1; i <= follow; ++i)
            length |= std::size_t{t_[p + i]} << (4 + 8 * (i - 1));
        *body = p + 1 + follow;
        const std::size_t stop = length > end - p ? end : p + length;
        return stop < *body ? *body : stop;
    }

    // The NameString at p; its `end` is 0 when none is there.
    NameString name_string(std::size_t p, std::size_t end) const
    {
        NameString n;
        std::size_t q = p;
        if (q < end && t_[q] == ROOT_CHAR) {
            n.root = true;
            ++q;
        } else
            while (q < end && t_[q] == PARENT_PREFIX) {
                ++n.up;
                ++q;
            }
        if (q >= end)
            return n;
        n.count = 1;
        if (t_[q] == ZERO_OP && (n.root || n.up)) {
            n.count = 0;
            ++q;
        } else if (t_[q] == DUAL_NAME_PREFIX) {
            n.count = 2;
            ++q;
        } else if (t_[q] == MULTI_NAME_PREFIX) {
            if (end - q < 2)
                return n;
            n.count = t_[q + 1];
            q += 2;
        } else if (!lead_char(t_[q]))
            return n;
        if ((end - q) / 4 < n.count)
            return n;
        for (std::size_t s = 0; s < n.count; ++s)
            if (!valid_segment(t_ + q + 4 * s))
                return n;
        n.segments = q;
        n.end = q + 4 * n.count;
        return n;
    }

    // The path `n` names, read in `scope`; false when it has none (a '^'
    // above the root) or it is deeper than the bound.
    bool place(const NameString &n, const AcpiPath &scope, AcpiPath *path) const
    {
        const std::size_t base = n.root ? 0 : scope.depth;
        if (n.up > base || base - n.up + n.count > ACPI_MAX_DEPTH)
            return false;
        const std::size_t kept = base - n.up;
        std::memcpy(path->segment, scope.segment, 4 * kept);
        std::memcpy(path->segment[kept], t_ + n.segments, 4 * n.count);
        path->depth = static_cast<std::uint8_t>(kept + n.count);
        return true;
    }

    // An integer constant at p: its end, or 0 when p holds none.
    std::size_t integer(std::size_t p, std::size_t end, std::uint64_t *value) const
    {
        std::size_t width = 0;
        switch (t_[p]) {
        case ZERO_OP:
            *value = 0;
            return p + 1;
        case ONE_OP:
            *value = 1;
            return p + 1;
        case ONES_OP:
            *value = wide_ ? ~std::uint64_t{0} : 0xffffffffu;
            return p + 1;
        case BYTE_PREFIX:
            width = 1;
            break;
        case WORD_PREFIX:
            width = 2;
            break;
        case DWORD_PREFIX:
            width = 4;
            break;
        case QWORD_PREFIX:
            width = 8;
            break;
        default:
            return 0;
        }
        if (end - p <= width)
            return 0;
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < width; ++i)
            v |= std::uint64_t{t_[p + 1 + i]} << (8 * i);
        *value = wide_ ? v : v & 0xffffffffu;
        return p + 1 + width;
    }

    // Passes over `need` operands (TermArg, SuperName or Target) from p:
    // their end.  One loop, no call per operand: an operator's own operands
    // are added to those still needed.  A byte that starts no operand is
    // taken as one.
    std::size_t skip_operands(std::size_t p, std::size_t end, std::size_t need, unsigned depth) const
    {
        for (; need && p < end; --need) {
            const std::uint8_t op = t_[p];
            if (const std::size_t n = FIXED.of[op]) {
                p = n <= end - p ? p + n : end;
                continue;
            }
            if (lead_char(op) && end - p >= 4 && valid_segment(t_ + p)) { // most names
                p += 4;
                continue;
            }
            if (starts_name(op)) {
                const std::size_t after = name_string(p, end).end;
                p = after ? after : p + 1;
                continue;
            }
            if (const std::uint8_t count = OPERANDS.count[op]; count != NO_EXPRESSION) {
                ++p;
                need += count;
                continue;
            }
            p = odd_operand(p, end, &need, depth);
        }
        return p;
    }

    // The operands skip_operands leaves here: those with packages,
    // strings, bytes among their operands, or a second opcode byte.
    std::size_t odd_operand(std::size_t p, std::size_t end, std::size_t *need, unsigned depth) const
    {
        std::size_t body = 0;
        switch (t_[p]) {
        case STRING_PREFIX: {
            const void *nul = std::memchr(t_ + p + 1, 0, end - p - 1);
            return nul ? static_cast<std::size_t>(static_cast<const std::uint8_t *>(nul) - t_) + 1 : end;
        }
        case BUFFER_OP:
        case PACKAGE_OP:
        case VAR_PACKAGE_OP:
            return package(p + 1, end, &body);
        case MATCH_OP: { // TermArg, a byte, TermArg, a byte, TermArg, TermArg
            if (depth >= MAX_NESTING)
                return p + 1;
            std::size_t q = skip_operands(p + 1, end, 1, depth + 1);
            q = q < end ? q + 1 : q;
            q = skip_operands(q, end, 1, depth + 1);
            q = q < end ? q + 1 : q;
            *need += 2;
            return q;
        }
        case EXT_OP_PREFIX:
            break;
        default:
            return p + 1;
        }
        if (end - p < 2)
            return end;
        const std::uint8_t op = t_[p + 1];
        if (op == ACQUIRE_OP) { // SuperName, a word of time-out
            if (depth >= MAX_NESTING)
                return p + 2;
            const std::size_t q = skip_operands(p + 2, end, 1, depth + 1);
            return end - q < 2 ? end : q + 2;
        }
        if (op == FATAL_OP) { // a byte, a dword, TermArg
            ++*need;
            return end - p < 7 ? end : p + 7;
        }
        const std::uint8_t count = EXT_OPERANDS.count[op];
        if (count == NO_EXPRESSION)
            return p + 1;
        *need += count;
        return p + 2;
    }

    // An operand whose value matters (a region's address and length): its
    // end, and in `value` (UNKNOWN when given) a constant or a name.
    std::size_t operand(std::size_t p, std::size_t end, const AcpiPath &scope, unsigned depth,
                        AcpiOperand *value) const
    {
        std::uint64_t constant = 0;
        if (const std::size_t after = integer(p, end, &constant)) {
            value->kind = AcpiOperand::Kind::CONSTANT;
            value->value = constant;
            return after;
        }
        if (starts_name(t_[p])) {
            const NameString n = name_string(p, end);
            if (n.end && place(n, scope, &value->name)) {
                value->kind = AcpiOperand::Kind::NAME;
                value->search_up = n.search_up();
            }
            if (n.end)
                return n.end;
        }
        return skip_operands(p, end, 1, depth);
    }

    void term_list(std::size_t p, std::size_t end, const AcpiPath &scope, unsigned depth)
    {
        while (p < end)
            p = term(p, end, scope, depth);
    }

    // An object with a package and a name that opens a scope (Scope,
    // Device, Method...), at p just past its opcode; `fixed` bytes follow
    // the name before the body.  Its end.
    std::size_t scope_object(std::size_t p, std::size_t end, std::size_t fixed, const AcpiPath &scope,
                             unsigned depth)
    {
        std::size_t body = 0;
        const std::size_t stop = package(p, end, &body);
        const NameString n = name_string(body, stop);
        AcpiPath inner;
        if (n.end && depth < MAX_NESTING && stop - n.end >= fixed && place(n, scope, &inner))
            term_list(n.end + fixed, stop, inner, depth + 1);
        return stop;
    }

    // If, Else and While at p just past the opcode: the body is walked in
    // the same scope (a predicate first for If and While).
    std::size_t branch(std::size_t p, std::size_t end, bool predicate, const AcpiPath &scope, unsigned depth)
    {
        std::size_t body = 0;
        const std::size_t stop = package(p, end, &body);
        if (depth >= MAX_NESTING)
            return stop;
        if (predicate && body < stop)
            body = skip_operands(body, stop, 1, depth + 1);
        term_list(body, stop, scope, depth + 1);
        return stop;
    }

    std::size_t region(std::size_t p, std::size_t end, const AcpiPath &scope, unsigned depth)
    {
        const NameString n = name_string(p, end);
        std::size_t q = n.end;
        if (!q || q >= end)
            return q ? q : p;
        const std::uint8_t space = t_[q++];
        AcpiRegion found;
        if (q < end)
            q = operand(q, end, scope, depth + 1, &found.address);
        if (q < end)
            q = operand(q, end, scope, depth + 1, &found.length);
        if (space == SYSTEM_IO && place(n, scope, &found.path)) {
            if (ns_->region_count < ACPI_MAX_REGIONS)
                ns_->regions[ns_->region_count++] = found;
            else
                ns_->regions_overflowed = true;
        }
        return q;
    }

    std::size_t name(std::size_t p, std::size_t end, const AcpiPath &scope, unsigned depth)
    {
        const NameString n = name_string(p, end);
        const std::size_t q = n.end;
        if (!q || q >= end)
            return q ? q : p;
        // Only an integer constant is kept: the operand is read as a value
        // only where it is one.
        std::uint64_t value = 0;
        const std::size_t after = integer(q, end, &value);
        if (!after)
            return skip_operands(q, end, 1, depth + 1);
        if (ns_->name_count == ACPI_MAX_NAMES)
            ns_->names_overflowed = true;
        else if (place(n, scope, &ns_->names[ns_->name_count].path))
            ns_->names[ns_->name_count++].value = value;
        return after;
    }

    // A name string and then `fixed` bytes (Mutex, Event, External); its end.
    std::size_t named(std::size_t p, std::size_t end, std::size_t fixed) const
    {
        const std::size_t q = name_string(p, end).end;
        if (!q)
            return p;
        return end - q < fixed ? end : q + fixed;
    }

    // One term at p < end: its end, always past p.
    std::size_t term(std::size_t p, std::size_t end, const AcpiPath &scope, unsigned depth)
    {
        std::size_t body = 0;
        switch (t_[p]) {
        case SCOPE_OP:
            return scope_object(p + 1, end, 0, scope, depth);
        case METHOD_OP: // flags
            return scope_object(p + 1, end, 1, scope, depth);
        case NAME_OP:
            return name(p + 1, end, scope, depth);
        case ALIAS_OP: {
            const std::size_t q = name_string(p + 1, end).end;
            const std::size_t r = q ? name_string(q, end).end : 0;
            return r ? r : (q ? q : p + 1);
        }
        case EXTERNAL_OP: // object type, argument count
            return named(p + 1, end, 2);
        case IF_OP:
        case WHILE_OP:
            return branch(p + 1, end, true, scope, depth);
        case ELSE_OP:
            return branch(p + 1, end, false, scope, depth);
        case EXT_OP_PREFIX:
            break;
        default:
            return skip_operands(p, end, 1, depth);
        }
        if (end - p < 2)
            return end;
        switch (t_[p + 1]) {
        case DEVICE_OP:
        case THERMAL_ZONE_OP:
            return scope_object(p + 2, end, 0, scope, depth);
        case PROCESSOR_OP: // processor ID, P_BLK address and length
            return scope_object(p + 2, end, 6, scope, depth);
        case POWER_RES_OP: // system level, resource order
            return scope_object(p + 2, end, 3, scope, depth);
        case REGION_OP:
            return region(p + 2, end, scope, depth);
        case FIELD_OP:
        case INDEX_FIELD_OP:
        case BANK_FIELD_OP:
            return package(p + 2, end, &body);
        case MUTEX_OP: // sync flags
            return named(p + 2, end, 1);
        case EVENT_OP:
            return named(p + 2, end, 0);
        case DATA_REGION_OP: {
            const std::size_t q = name_string(p + 2, end).end;
            return q ? skip_operands(q, end, 3, depth) : p + 2;
        }
        default:
            return skip_operands(p, end, 1, depth);
        }
    }

    const std::uint8_t *t_;
    std::size_t end_;
    bool wide_;
    AcpiNamespace *ns_;
};

const AcpiName *find_name(const AcpiNamespace &ns, const AcpiPath &path)
{
    for (std::size_t i = 0; i < ns.name_count; ++i)
        if (same_path(ns.names[i].path, path))
            return &ns.names[i];
    return nullptr;
}

// ACPI's rule for a single segment: the scope it was read in, then each
// scope above it up to the root.
bool operand_value(const AcpiNamespace &ns, const AcpiOperand &operand, std::uint64_t *value)
{
    switch (operand.kind) {
    case AcpiOperand::Kind::CONSTANT:
        *value = operand.value;
        return true;
    case AcpiOperand::Kind::NAME:
        break;
    case AcpiOperand::Kind::UNKNOWN:
        return false;
    }
    AcpiPath candidate = operand.name;
    for (;;) {
        if (const AcpiName *found = find_name(ns, candidate)) {
            *value = found->value;
            return true;
        }
        if (!operand.search_up || candidate.depth < 2)
            return false;
        --candidate.depth;
        std::memcpy(candidate.segment[candidate.depth - 1], operand.name.segment[operand.name.depth - 1], 4);
    }
}
} // namespace

AcpiTableStatus acpi_scan_table(const std::uint8_t *table, std::size_t size, AcpiNamespace *ns)
{
    if (size < HEADER_SIZE)
        return AcpiTableStatus::NOT_A_TABLE;
    std::uint32_t length = 0;
    for (std::size_t i = 0; i < 4; ++i)
        length |= std::uint32_t{table[HEADER_LENGTH_AT + i]} << (8 * i);
    if (length < HEADER_SIZE)
        return AcpiTableStatus::NOT_A_TABLE;
    const bool truncated = length > size;
    const std::size_t end = truncated ? size : length;
    // Revision 1 tables hold 32-bit integers; 2 and later 64-bit ones.
    const bool wide = table[HEADER_REVISION_AT] >= 2;
    Walker(table + HEADER_SIZE, end - HEADER_SIZE, wide, ns).walk();
    return truncated ? AcpiTableStatus::TRUNCATED : AcpiTableStatus::READ;
}

bool acpi_region_range(const AcpiNamespace &ns, const AcpiRegion &region, std::uint64_t *address,
                       std::uint64_t *length)
{
    return operand_value(ns, region.address, address) && operand_value(ns, region.length, length);
}

void acpi_path_text(const AcpiPath &path, char *out, std::size_t size)
{
    if (!size)
        return;
    std::size_t n = 0;
    const auto put = [&](char c) {
        if (n + 1 < size)
            out[n++] = c;
    };
    put('\\');
    for (std::size_t s = 0; s < path.depth && s < ACPI_MAX_DEPTH; ++s) {
        if (s)
            put('.');
        std::size_t keep = 4;
        while (keep > 1 && path.segment[s][keep - 1] == '_')
            --keep;
        for (std::size_t i = 0; i < keep; ++i)
            put(path.segment[s][i]);
    }
    out[n] = '\0';
}
