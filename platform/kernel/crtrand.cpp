/*
 * Produces a repeatable number sequence from one unlocked state word, which rand advances and
 * srand replaces.
 */
#include "kernel/crtrand.h"

namespace {
std::uint32_t randState = 1; // the runtime's state before any srand
}

void crtRand::srand(std::uint32_t seed) { randState = seed; }

int crtRand::rand() {
    // From state 1 this gives 2745024, so the first result is 41.
    randState = randState * 214013u + 2531011u;
    return static_cast<int>((randState >> 16) & 0x7FFF);
}

std::uint32_t crtRand::state() { return randState; }
