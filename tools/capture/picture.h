// A captured picture, and the filter that makes one output frame of supersampled and
// motion-blurred renders.
//
// Pictures are rows from the top, one 0xAARRGGBB word per pixel (in memory B, G, R, A), as the
// device reads its back buffer.
#pragma once

#include <cstdint>
#include <vector>

struct capturedFrame {
    std::int64_t number = 0; // names the file: frame_<number, 6 digits>.png
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// Sums `subframes` renders of K times the output size and filters them down: each output pixel
// is the mean of the sub-frames, weighted by a tent (triangle) of radius K render pixels around
// its centre. The tent's footprint (2K x 2K render pixels) overlaps the neighbours' by half, which
// removes the aliasing a plain K x K box leaves on steep edges; for K = 1 it is the identity.
class frameFilter {
  public:
    frameFilter(int outputWidth, int outputHeight, int supersample, int subframes);
    // Adds one render of outputWidth * K x outputHeight * K pixels.
    void add(const std::vector<std::uint32_t>& render);
    int added() const { return count; }
    // The output picture of everything added since the last take; starts the next frame.
    void take(std::vector<std::uint32_t>& out);

  private:
    int width, height, k, subframes;
    int count = 0;
    std::vector<std::uint16_t> sum; // per render pixel and channel: B, G, R, A
    std::vector<int> taps;          // tent weights, 2K - |2t + 1 - K| for t = -K/2 ... ; they sum to 2K^2
    int firstTap = 0;               // render offset of taps[0] from K * output index
};
