// The synthesised samples of the show's module.
//
// [SECTION] Voices     one function per sound, looked up by the name the song text gives
// [SECTION] Tuning     how a sample's playback rate maps to relative note and finetune
//
// Every sample is generated from code with fixed seeds, so the same build always yields the same
// bytes. Tonal samples are tuned so that the pattern note C-4 sounds C4 (261.63 Hz); drums sound
// their natural pitch at C-4. Sustaining sounds end in a loop that is an exact whole number of
// periods of the waveform, so the loop point is seamless; noise loops play ping-pong, which
// doubles their period for free; one-shot sounds fade to 0 on their last frames.
#pragma once

#include "xmwriter.h"

#include <string>
#include <vector>

namespace compose {

// [SECTION] Voices
// The sample of voice `name`, or false when there is no such voice.
bool synthesiseVoice(const std::string& name, xmw::sample& out);

// The voice names, in a fixed order (for error messages and --help).
const std::vector<std::string>& voiceNames();

// [SECTION] Tuning
// Chooses relativeNote and finetune so that note C-4 plays the sample at `rate` frames per second
// (linear frequency table); returns the rate those two values really give.
double tuneToRate(xmw::sample& s, double rate);

// The playback rate of note C-4 for the sample's relativeNote and finetune (linear table).
double c4Rate(const xmw::sample& s);

} // namespace compose
