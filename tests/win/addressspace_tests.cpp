// The start-up check of the address-space limit the OpenGL driver needs.
#include "win/addressspace.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace {

// Runs a table of byte limits through warningFor and compares the whole message, so a change of
// wording or rounding fails here too.
TEST(AddressSpace, ALimitBelowWhatTheDriverNeedsIsNamed) {
    // 64 bits wide because 8 * gib is 2^33, too large for a 32-bit int.
    constexpr std::uint64_t gib = std::uint64_t(1) << 30;
    struct limitCase {
        // One byte under driverNeeds must still warn, though it prints as 3.0 GiB.
        std::uint64_t limit;
        const char* warning; // empty: none
    } cases[] = {
        {static_cast<std::uint64_t>(RLIM_INFINITY), ""},
        {addressspace::driverNeeds, ""},
        {8 * gib, ""},
        {3 * gib / 2,
         "the address space is limited to 1.5 GiB (ulimit -v); the OpenGL driver may need 3 GiB and "
         "crash (ulimit -v unlimited lifts the limit)"},
        {addressspace::driverNeeds - 1,
         "the address space is limited to 3.0 GiB (ulimit -v); the OpenGL driver may "
         "need 3 GiB and crash (ulimit -v unlimited lifts the limit)"},
    };
    // EXPECT_EQ compares two char pointers by address, so this needs warningFor to return a string
    // class.
    for (const limitCase& c : cases)
        EXPECT_EQ(addressspace::warningFor(c.limit), c.warning) << c.limit;
}

} // namespace
