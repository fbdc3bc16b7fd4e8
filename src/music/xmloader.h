// The XM loader: a FastTracker 2 Extended Module, read through the stream callbacks, becomes a song
// with 16-bit sample frames, decoded deltas and loop ends prepared for interpolation.
#pragma once

#include "music/songmodel.h"
#include "music/streams.h"

// A song, or null when the stream cannot be opened or the module is refused. The name goes to the
// open callback; sampleHook, when given, supplies the sample data instead of the file.
song* loadSong(const char* name, sampleHookFunction sampleHook);
bool parseModule(song* s, moduleStream* stream);
// False for null; otherwise waits until the mixer is outside a block, stops playback and releases
// the song with all its data.
bool freeSong(song* s);

// Why the last loadSong failed, for tools: a short lower-case phrase, "" after a success.
const char* lastLoadError();
