/* SPDX-License-Identifier: GPL-2.0-or-later */
/*
 * The board's "motherboard resources" device, as real boards declare the
 * hardware monitor's window: a PNP0C02 whose _CRS reserves 0x290-0x29f.
 * Linux reserves the range for it (6.x: "pnp 00:NN"; 7.x: the ACPI core,
 * "PNP0C02:NN"), and a driver's claim of 0x295-0x296 nests inside it.
 *
 *   iasl -p board-resources board-resources.asl   (then -acpitable file=)
 */
DefinitionBlock ("", "SSDT", 2, "W627HF", "BOARDRES", 0x00000001)
{
    External (\_SB.PCI0.S08, DeviceObj)

    Scope (\_SB.PCI0.S08)
    {
        Device (MBRS)
        {
            Name (_HID, EisaId ("PNP0C02"))
            Name (_UID, 0x10)
            Name (_CRS, ResourceTemplate ()
            {
                IO (Decode16, 0x0290, 0x0290, 0x01, 0x10)
            })
        }
    }
}
