// The sequencer: rows and ticks, tempo, instrument and note selection, and the XM effect set.
#pragma once

#include "music/songmodel.h"

void songTick(song* s);          // the song's tickFunction; mixer thread only
void setTempo(song* s, int bpm); // tempo and frames per tick
void processRow(song* s);        // a row's first tick, all channels
void processTick(song* s);       // the later ticks of a row

// The cells of row `row` of the pattern at order `order`; an all-zero row where the song stores
// none (an order or row outside what was loaded).
const noteCell* rowCells(const song* s, int order, int row);
int patternRows(const song* s, int order);
