// The capture's progress line on standard error: frame, show time, scene, rate, time left and the
// size of the output so far.
#pragma once

#include <cstdint>
#include <string>

struct progressState {
    std::int64_t done = 0, total = 0; // frames
    double showTime = 0;              // seconds
    int scene = 0;                    // 0..6
    double rate = 0;                  // frames per second; 0 while unknown
    std::uint64_t bytes = 0;          // written so far
};

// "frame 120/600  show  29.98 s  scene 0 sculpture   41.2 fps  0:11 left  23.4 MB"; with a width,
// the fields that matter least (the scene, the show time, the size) are left out until the line
// is shorter than the width, so that it never wraps and \r keeps it in place.
std::string progressText(const progressState& state, int width = 0);
// The columns of the terminal on `fd`, or 0 when it is not one.
int terminalWidth(int fd);
// 999 B, 1.5 kB, 23.4 MB, 2.81 GB (powers of 1000, as file managers show them).
std::string sizeText(std::uint64_t bytes);
