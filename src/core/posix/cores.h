#pragma once

// How many threads are worth starting.
namespace posix {

// The cores this process may run on: fewer than the machine's under taskset or a container's CPU
// set. At least 1.
unsigned UsableCores();

} // namespace posix
