// SPDX-License-Identifier: GPL-2.0-or-later
// A check that must run in a process of its own, because it changes the
// process's IDs or capabilities for good.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

enum class ChildDescriptors : std::uint8_t {
    INHERITED,   // all the test's own
    STREAMS_ONLY // none above the streams but the answer's pipe, moved out of
                 // the way: as a start from a shell has, whatever the test's
                 // runner left open
};

// Runs `body` in a forked child and returns what it returned, carried back
// through a pipe; " (child failed)" follows when the child did not end
// with status 0.
std::string output_of_child(const std::function<std::string()> &body,
                            ChildDescriptors descriptors = ChildDescriptors::INHERITED);
