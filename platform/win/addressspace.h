// The OpenGL driver (Mesa's llvmpipe: a thread per core, each with its own reservations) needs
// gigabytes of address space; under a smaller `ulimit -v` it crashes inside the driver. Programs
// that draw check the limit at start and say so in one line before the driver is loaded.
#pragma once

#include <cstdint>
#include <string>

namespace addressspace {

// What the driver may need: below this the warning is given (the program still tries, as a
// smaller machine's driver may get by with less).
constexpr std::uint64_t driverNeeds = std::uint64_t(3) << 30;

// The warning for a limit of `limitBytes` (RLIM_INFINITY: none), or empty when there is none to give.
std::string warningFor(std::uint64_t limitBytes);
// Writes "program: <warning>" to stderr when this process's RLIMIT_AS is below driverNeeds.
void warnWhenTooSmall(const char* program);

} // namespace addressspace
