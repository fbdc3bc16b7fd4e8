/*
 * Holds the shared playback tables; clearing zeroes the voices first, then restores each index and
 * forward direction.
 */
#include "music/songmodel.h"

#include <cstring>

channel channels[maxChannels];
voice voices[voiceCount];
sample emptySample;
instrument emptyInstrument;

void clearVoices() {
    std::memset(static_cast<void*>(voices), 0, sizeof voices);
    for (int i = 0; i < voiceCount; ++i) {
        voices[i].index = i;
        voices[i].direction = 1;
    }
}
