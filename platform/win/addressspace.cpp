/*
 * Formats a warning from the process's address-space limit and prints it to stderr; the limit
 * itself is left unchanged.
 */
#include "win/addressspace.h"

#include <cstdio>
#include <sys/resource.h>

namespace addressspace {

std::string warningFor(std::uint64_t limitBytes) {
    // Exactly 3 GiB still passes; 2 GiB goes on to be reported as "2.0 GiB".
    if (limitBytes == static_cast<std::uint64_t>(RLIM_INFINITY) || limitBytes >= driverNeeds) return "";
    char text[200];
    std::snprintf(text, sizeof text,
                  "the address space is limited to %.1f GiB (ulimit -v); the OpenGL driver may need %.0f GiB "
                  "and crash (ulimit -v unlimited lifts the limit)",
                  static_cast<double>(limitBytes) / (1 << 30), static_cast<double>(driverNeeds) / (1 << 30));
    return text;
}

void warnWhenTooSmall(const char* program) {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) != 0) return;
    // The soft limit is the one the kernel enforces, so the hard limit is ignored.
    const std::string warning = warningFor(static_cast<std::uint64_t>(limit.rlim_cur));
    if (!warning.empty()) std::fprintf(stderr, "%s: %s\n", program, warning.c_str());
}

} // namespace addressspace
