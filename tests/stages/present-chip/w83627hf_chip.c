/* SPDX-License-Identifier: GPL-2.0-or-later */
/*
 * A W83627HF present on the ISA bus, served by a chip process on the host.
 *
 * The device claims the Super-I/O configuration ports 0x2e-0x2f, the
 * hardware monitor's window 0x290-0x297 and the step-mark port 0xe9, and
 * hands every byte access, in order, to the chip process over a chardev:
 * five bytes [op][port low][port high][value][cpl], op 'i' for a read
 * (value 0) or 'o' for a write, cpl the accessing vCPU's privilege level
 * (3 for a program, 0 for the kernel: its driver and the firmware's AML).
 * The process answers one byte: the byte read, or the written value
 * echoed. The vCPU waits for that answer under the global lock, so the
 * chip sees the guest's accesses in their exact order, with any number of
 * vCPUs.
 *
 * The privilege level is read from the x86 CPU's state, so the device is
 * built for the x86 target (specific_ss), not in the common set.
 *
 *   -chardev socket,id=chip,path=SOCKET -device w83627hf-chip,chardev=chip
 */
#include "qemu/osdep.h"
#include "qemu/error-report.h"
#include "qapi/error.h"
#include "hw/isa/isa.h"
#include "hw/qdev-properties.h"
#include "hw/qdev-properties-system.h"
#include "chardev/char-fe.h"
#include "qom/object.h"
#include "hw/core/cpu.h"
#include "cpu.h"

#define TYPE_W83627HF_CHIP "w83627hf-chip"
OBJECT_DECLARE_SIMPLE_TYPE(W83627HFChipState, W83627HF_CHIP)

typedef struct W83627HFChipWindow {
    struct W83627HFChipState *chip;
    uint16_t base;
    MemoryRegion region;
} W83627HFChipWindow;

struct W83627HFChipState {
    ISADevice parent_obj;
    CharBackend chr;
    bool lost; /* the chip process is gone: reads float high */
    W83627HFChipWindow windows[3];
};

static const struct {
    uint16_t base;
    uint16_t size;
    const char *name;
} w83627hf_chip_windows[3] = {
    { 0x2e, 2, "w83627hf-chip-superio" },
    { 0x290, 8, "w83627hf-chip-monitor" },
    { 0xe9, 1, "w83627hf-chip-mark" },
};

/* The CPL of the vCPU making the access, as TCG keeps it in hflags (set
 * with every load of CS); 0xff when no vCPU makes it. */
static uint8_t w83627hf_chip_cpl(void)
{
    if (!current_cpu) {
        return 0xff;
    }
    return X86_CPU(current_cpu)->env.hflags & HF_CPL_MASK;
}

static uint8_t w83627hf_chip_forward(W83627HFChipState *s, uint8_t op,
                                     uint16_t port, uint8_t value)
{
    uint8_t msg[5] = { op, port & 0xff, port >> 8, value, w83627hf_chip_cpl() };
    uint8_t reply = 0xff;

    if (s->lost) {
        return 0xff;
    }
    if (qemu_chr_fe_write_all(&s->chr, msg, sizeof(msg)) != sizeof(msg) ||
        qemu_chr_fe_read_all(&s->chr, &reply, 1) != 1) {
        error_report("w83627hf-chip: the chip process does not answer "
                     "(port 0x%03x); the chip reads 0xff from now on", port);
        s->lost = true;
        return 0xff;
    }
    return reply;
}

static uint64_t w83627hf_chip_read(void *opaque, hwaddr addr, unsigned size)
{
    W83627HFChipWindow *w = opaque;

    return w83627hf_chip_forward(w->chip, 'i', w->base + addr, 0);
}

static void w83627hf_chip_write(void *opaque, hwaddr addr, uint64_t value,
                                unsigned size)
{
    W83627HFChipWindow *w = opaque;

    w83627hf_chip_forward(w->chip, 'o', w->base + addr, value & 0xff);
}

/* Byte accesses only: QEMU splits a word access into its bytes, lowest
 * port first, and an unaligned one (inw at 0x295) must not be dropped. */
static const MemoryRegionOps w83627hf_chip_ops = {
    .read = w83627hf_chip_read,
    .write = w83627hf_chip_write,
    .endianness = DEVICE_LITTLE_ENDIAN,
    .valid.min_access_size = 1,
    .valid.max_access_size = 4,
    .valid.unaligned = true,
    .impl.min_access_size = 1,
    .impl.max_access_size = 1,
};

static void w83627hf_chip_realize(DeviceState *dev, Error **errp)
{
    W83627HFChipState *s = W83627HF_CHIP(dev);
    ISADevice *isa = ISA_DEVICE(dev);
    int i;

    if (!qemu_chr_fe_backend_connected(&s->chr)) {
        error_setg(errp, "w83627hf-chip needs chardev=ID, the chip process's socket");
        return;
    }
    for (i = 0; i < 3; i++) {
        W83627HFChipWindow *w = &s->windows[i];

        w->chip = s;
        w->base = w83627hf_chip_windows[i].base;
        memory_region_init_io(&w->region, OBJECT(dev), &w83627hf_chip_ops, w,
                              w83627hf_chip_windows[i].name,
                              w83627hf_chip_windows[i].size);
        memory_region_add_subregion(isa_address_space_io(isa), w->base,
                                    &w->region);
    }
}

/* QEMU 10 sizes property arrays itself and has no terminator macro. */
#ifdef DEFINE_PROP_END_OF_LIST
static Property w83627hf_chip_properties[] = {
    DEFINE_PROP_CHR("chardev", W83627HFChipState, chr),
    DEFINE_PROP_END_OF_LIST(),
};
#else
static const Property w83627hf_chip_properties[] = {
    DEFINE_PROP_CHR("chardev", W83627HFChipState, chr),
};
#endif

static void w83627hf_chip_class_init(ObjectClass *klass, void *data)
{
    DeviceClass *dc = DEVICE_CLASS(klass);

    dc->realize = w83627hf_chip_realize;
    dc->desc = "W83627HF served by a chip process on the host";
    device_class_set_props(dc, w83627hf_chip_properties);
    set_bit(DEVICE_CATEGORY_MISC, dc->categories);
}

static const TypeInfo w83627hf_chip_info = {
    .name = TYPE_W83627HF_CHIP,
    .parent = TYPE_ISA_DEVICE,
    .instance_size = sizeof(W83627HFChipState),
    .class_init = w83627hf_chip_class_init,
};

static void w83627hf_chip_register_types(void)
{
    type_register_static(&w83627hf_chip_info);
}

type_init(w83627hf_chip_register_types)
