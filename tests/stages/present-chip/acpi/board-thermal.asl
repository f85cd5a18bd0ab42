/* SPDX-License-Identifier: GPL-2.0-or-later */
/*
 * The board's firmware reading the hardware monitor itself, as Award and
 * ASUS firmware of the chip's age does: a SystemIO OperationRegion over
 * the address and data ports 0x295-0x296 in the ISA bridge's scope, an
 * IndexField giving the board temperature register 0x27, and a thermal
 * zone whose _TMP reads it under a Mutex, polled every 0.1 s (_TZP).
 * The kernel then refuses the w83627hf driver ("conflicts with OpRegion
 * ... (\_SB.PCI0.S08.HWRE)") unless booted with acpi_enforce_resources=lax.
 *
 *   iasl -p board-thermal board-thermal.asl   (then -acpitable file=)
 */
DefinitionBlock ("", "SSDT", 2, "W627HF", "BOARDTZ", 0x00000001)
{
    External (\_SB.PCI0.S08, DeviceObj)

    Scope (\_SB.PCI0.S08)
    {
        OperationRegion (HWRE, SystemIO, 0x0295, 0x02)
        Field (HWRE, ByteAcc, NoLock, Preserve)
        {
            HIDX,   8,
            HDAT,   8
        }
        IndexField (HIDX, HDAT, ByteAcc, NoLock, Preserve)
        {
            Offset (0x27),
            BTMP,   8
        }
        Mutex (HWMX, 0x00)

        /* The board temperature in tenths of kelvin. */
        Method (RTMP, 0, Serialized)
        {
            Acquire (HWMX, 0xFFFF)
            Local0 = BTMP
            Release (HWMX)
            Return ((Local0 * 0x0A) + 0x0AAC)
        }
    }

    Scope (\_TZ)
    {
        ThermalZone (THRM)
        {
            Method (_TMP, 0, Serialized)
            {
                Return (\_SB.PCI0.S08.RTMP ())
            }

            /* A hot trip (100 C) only: the kernel registers no zone
             * without a trip, and a critical one would power off. */
            Method (_HOT, 0, Serialized)
            {
                Return (0x0E94)
            }

            Name (_TZP, 0x01)
        }
    }
}
