/* SPDX-License-Identifier: GPL-2.0-or-later */
/* The baseline of bench/run.sh: what the C library costs a program that
   does nothing, built the same way as the monitor. */
int main(void) { return 0; }
