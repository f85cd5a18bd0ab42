// Access to the monitor's ports on a real machine, as the kernel grants it.
#pragma once

// True once the kernel has granted ports 0x295-0x296 to this process.
bool ports_granted();
