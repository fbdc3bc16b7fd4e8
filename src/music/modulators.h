// Per-channel routines the sequencer runs on every tick: the period model, the channel reset for a
// new instrument, envelopes, vibrato, tremolo, tremor, tone portamento, auto-vibrato, and
// updateVoice, the one place where a channel's state reaches its mixer voice.
#pragma once

#include "music/songmodel.h"

std::int32_t amigaPeriod(int note, int finetune); // note: 0-based real note
void resetChannelForInstrument(channel* c, sample* s);
void stepEnvelope(channel* c, envelopeState* e, const envelopePoint* points, int pointCount, int sustain,
                  int loopStart, int loopEnd, int type, std::uint8_t updateBit);
void applyVibrato(channel* c);
void applyTremolo(channel* c);
void applyTremor(channel* c);
void applyTonePortamento(channel* c);
void applyAutoVibrato(channel* c, const instrument* ins);
void updateVoice(channel* c, sample* s, const song* sng);

// Shared waveform pieces (also used by the volume column's vibrato).
int vibratoRamp(int position);                 // the ramp of vibrato and tremolo, from a -32..31 position
std::uint64_t stepForFrequency(int frequency); // 32.32 frames per output frame at the output rate
