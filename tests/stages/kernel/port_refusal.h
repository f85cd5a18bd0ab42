// SPDX-License-Identifier: GPL-2.0-or-later
// What an ordinary user's run must say on stderr when the kernel refuses
// it the ports: one line, "w83627hf-monitor: " and the port 0x295 and the
// kernel's "Operation not permitted" in it, ended by a newline.
#pragma once

#include <string>

bool is_port_refusal(const std::string &err);
