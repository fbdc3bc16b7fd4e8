// A small module for the tools' tests: two channels at speed 6 and 125 BPM (a row is 6 ticks of
// 882 frames), orders 0 1 0 with a restart at order 1, so the song loops after 40 rows
// (16 + 8 + 16) and from order 1 after 24. Channel 1 plays a looping sine from order 0's first
// row, channel 2 from order 1's.
#pragma once

#include "xmwriter.h"

namespace xmw {

module loopingSong();

} // namespace xmw
