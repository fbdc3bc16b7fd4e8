/*
 * Advances a song one tick at a time and turns its pattern cells into channel state. songTick
 * sends tick 0 of a row to processRow and the later ticks to processTick; both walk the channels
 * from left to right and finish each one with updateVoice. Each channel's updateFlags start from
 * zero on its turn and collect what the tick changed, so a step that runs later can withdraw what
 * an earlier one asked for. Jumps are chosen on tick 0 but held in nextRow and nextOrder until the
 * next row starts. Song and channels are changed without a lock.
 */
#include "music/sequencer.h"

#include "music/modulators.h"
#include "music/playback.h"

namespace {

// One cell for each possible channel, so that a caller may index it up to channelCount just like a
// stored row.
const noteCell emptyRow[maxChannels] = {};

// Does not mask, so xy must lie in 0..255: 0x3C gives 3 here and 12 from nibbleLow.
int nibbleHigh(int xy) {
    return xy >> 4;
}
int nibbleLow(int xy) {
    return xy & 15;
}

// What one channel's cell and selection look like while its row is processed.
struct rowContext {
    song* s;
    channel* c;
    const noteCell* cell;
    instrument* ins;
    sample* smp;
    std::int32_t savedVolume, savedPeriod, savedPanning; // for EDx
    // Effect 3 or 5. The cell's note then only sets a new target: the channel keeps its period,
    // note, instrument and sample.
    bool portamento;
};

// Per row, across channels: B and D set the next position, E6x loops want to.
struct rowJumps {
    // Kept apart from positioned because a D must not replace the order a B has chosen, while
    // either of them cancels an E6 loop.
    bool jumped = false;     // a B on this row
    bool positioned = false; // a B or D on this row
    // Row to loop back to, -1 for none; when several channels loop on one row, the rightmost wins.
    int loopTarget = -1;
};

// Leaves ins and smp non-null whatever the cell held, which lets the effects read them unchecked.
// The key map has 96 entries, so a note from 96 up takes entry 16, which like any entry above 15
// means the empty sample. It works from the channel's remembered note and instrument, so a row
// without a note finds the same sample again.
void selectInstrument(song* s, channel* c, instrument*& ins, sample*& smp) {
    if (c->instrument >= s->instrumentCount) {
        ins = &emptyInstrument;
        smp = &emptySample;
        return;
    }
    ins = &s->instruments[c->instrument];
    std::uint8_t entry = c->note < 96 ? ins->keyMap[c->note] : 16;
    smp = entry < 16 ? ins->samples[entry] : &emptySample;
    if (!smp) smp = &emptySample;
}

void clampVolume(channel* c) {
    if (c->volume < 0) c->volume = 0;
    if (c->volume > 64) c->volume = 64;
}

// Every volume slide: move, keep within 0..64, mark for the voice.
void slideVolume(channel* c, int delta) {
    c->volume += delta;
    clampVolume(c);
    c->updateFlags |= updateVolume;
}

// The high nibble wins: 0x42 slides up by 4 and the 2 is ignored, 0x02 slides down by 2.
void volumeSlide(channel* c) {
    int x = nibbleHigh(c->volumeSlideMemory), y = nibbleLow(c->volumeSlideMemory);
    slideVolume(c, x != 0 ? x : -y);
}

// Walks a cycle of 64 steps kept in -32..31: position 30 with speed 5 gives 35, which wraps to
// -29. One subtraction is enough because the speed is a nibble, at most 15.
void advanceVibrato(channel* c) {
    int next = c->vibratoPosition + c->vibratoSpeed;
    if (next > 31) next -= 64;
    c->vibratoPosition = static_cast<std::int8_t>(next);
}

// Volume column, first tick.
void applyVolumeColumn(channel* c, std::uint8_t byte) {
    int x = byte & 15;
    switch (byte >> 4) {
    // 0x10..0x4F set volumes 0..63; 64 needs 0x50, handled in the next case.
    case 1:
    case 2:
    case 3:
    case 4:
        c->volume = byte - 16;
        c->updateFlags |= updateVolume;
        break;
    case 5:
        // 0x50 is volume 64, the maximum; 0x51..0x5F have no effect.
        if (byte <= 0x50) {
            c->volume = byte - 16;
            c->updateFlags |= updateVolume;
        }
        break;
    case 6:
    // 8 and 9 are the fine slides: volumeColumnTick has no case for them, so they move the volume
    // once per row.
    case 8:
        slideVolume(c, -x);
        break;
    case 7:
    case 9:
        slideVolume(c, x);
        break;
    case 0xA:
        c->vibratoSpeed = static_cast<std::uint8_t>(x);
        break;
    // Only stores the depth; the vibrato itself runs on the later ticks.
    case 0xB:
        c->vibratoDepth = static_cast<std::uint8_t>(x);
        break;
    case 0xC:
        c->panning = 16 * x;
        c->updateFlags |= updatePanning;
        break;
    case 0xD:
        c->panning -= x;
        c->updateFlags |= updatePanning;
        break;
    case 0xE:
        c->panning += x;
        c->updateFlags |= updatePanning;
        break;
    case 0xF: // F0 keeps the remembered speed, as effect 3 with parameter 00 does
        if (x != 0) c->portaSpeed = static_cast<std::uint8_t>(16 * x);
        c->portaTarget = c->notePeriod;
        // With the trigger withdrawn, the sounding note glides on instead of starting again.
        c->updateFlags &= static_cast<std::uint8_t>(~updateTrigger);
        break;
    default:
        break;
    }
}

// Volume column, later ticks.
void volumeColumnTick(channel* c, std::uint8_t byte) {
    int x = byte & 15;
    switch (byte >> 4) {
    case 6:
        slideVolume(c, -x);
        break;
    case 7:
        slideVolume(c, x);
        break;
    case 0xB:
        c->vibratoDepth = static_cast<std::uint8_t>(x);
        applyVibrato(c);
        advanceVibrato(c);
        break;
    case 0xD:
        c->panning -= x;
        c->updateFlags |= updatePanning;
        break;
    case 0xE:
        c->panning += x;
        c->updateFlags |= updatePanning;
        break;
    case 0xF:
        applyTonePortamento(c);
        break;
    default:
        break;
    }
}

// Places the volume envelope at tick p by finding the segment that holds p and interpolating in
// 16.16. With points (0, 64) and (10, 32) and more after them, p = 5 gives a slope of -32 * 65536
// / 10 = -209715, an accumulator of 3145729 and a value of 48. A p past the last point takes that
// point's value and marks the envelope finished, so stepChannelEnvelopes no longer steps it.
void setEnvelopePosition(channel* c, const instrument* ins, int p) {
    envelopeState& e = c->volumeEnvelope;
    const envelopePoint* pt = ins->volumeEnvelope;
    int count = ins->volumePointCount;
    int j = 0;
    while (j < count && p > pt[j + 1].tick)
        ++j;
    e.pointIndex = j;
    if (j >= count - 1) {
        int last = count > 0 ? count - 1 : 0;
        e.value = pt[last].value;
        e.finished = 1;
        return;
    }
    e.finished = 0;
    e.tick = p;
    int ticks = pt[j + 1].tick - pt[j].tick;
    // Two points on the same tick would divide by zero; the slope is then 0.
    e.slope = ticks == 0 ? 0 : ((pt[j + 1].value - pt[j].value) * 65536) / ticks;
    e.accumulator = pt[j].value * 65536 + (p - pt[j].tick) * e.slope;
    // Names the point the envelope is heading for, not the one it left.
    e.pointIndex = j + 1;
    e.value = e.accumulator >> 16;
}

// Runs once per channel and tick, before the effects, so that an L effect on the first tick has
// the last word on the envelope position.
void stepChannelEnvelopes(rowContext& r, bool firstTick) {
    channel* c = r.c;
    const instrument* ins = r.ins;
    if (ins->volumeType & 1) {
        if (!c->volumeEnvelope.finished)
            stepEnvelope(c, &c->volumeEnvelope, ins->volumeEnvelope, ins->volumePointCount,
                         ins->volumeSustain, ins->volumeLoopStart, ins->volumeLoopEnd, ins->volumeType,
                         updateVolume);
    } else if (firstTick && c->keyReleased) {
        c->volumeEnvelope.value = 0;
    }
    if ((ins->panningType & 1) && !c->panningEnvelope.finished)
        stepEnvelope(c, &c->panningEnvelope, ins->panningEnvelope, ins->panningPointCount,
                     ins->panningSustain, ins->panningLoopStart, ins->panningLoopEnd, ins->panningType,
                     updatePanning);
    // The fade runs alongside the envelopes and stops at 0. From the full 65536, a fadeout of 1024
    // takes 64 ticks.
    if (c->keyReleased) {
        c->fadeVolume -= ins->fadeout;
        if (c->fadeVolume < 0) c->fadeVolume = 0;
        c->updateFlags |= updateVolume;
    }
}

// [SECTION] Extended effects (E), first tick
void extendedRow(rowContext& r, rowJumps& jumps) {
    channel* c = r.c;
    song* s = r.s;
    int y = nibbleLow(r.cell->parameter);
    switch (nibbleHigh(r.cell->parameter)) {
    case 0x1:
        // A parameter of 0 repeats the last value given, a rule that many effects here share
        // through their own memory fields.
        if (y) c->finePortaUpMemory = static_cast<std::uint8_t>(y);
        c->period -= 4 * c->finePortaUpMemory;
        break;
    case 0x2:
        if (y) c->finePortaDownMemory = static_cast<std::uint8_t>(y);
        c->period += 4 * c->finePortaDownMemory;
        break;
    case 0x4:
        c->waveforms = static_cast<std::uint8_t>((c->waveforms & 0xF0) | y);
        break;
    case 0x5:
        if (r.smp != &emptySample)
            r.smp->finetune = static_cast<std::int8_t>(y); // the shared empty sample stays zero
        break;
    case 0x6:
        // E60 marks the loop's start and E6y counts in the channel's loopCount. With E62 the count
        // goes 2, 1, 0: the first two passes jump back and the third goes on, so the section is
        // heard three times.
        if (y == 0) {
            c->loopRow = s->row;
        } else {
            c->loopCount = c->loopCount == 0 ? y : c->loopCount - 1;
            if (c->loopCount != 0) jumps.loopTarget = c->loopRow;
        }
        break;
    case 0x7:
        c->waveforms = static_cast<std::uint8_t>((c->waveforms & 0x0F) | (y << 4));
        break;
    case 0x8:
        c->panning = 16 * y;
        c->updateFlags |= updatePanning;
        break;
    case 0xA:
        // EA and EB share one memory, so EB0 can repeat the amount of an earlier EA.
        if (y) c->fineVolumeMemory = static_cast<std::uint8_t>(y);
        slideVolume(c, c->fineVolumeMemory);
        break;
    case 0xB:
        if (y) c->fineVolumeMemory = static_cast<std::uint8_t>(y);
        slideVolume(c, -c->fineVolumeMemory);
        break;
    // Undoes what this row has done to volume, period and panning and withdraws the update flags,
    // so the old note sounds on until extendedTick starts the new one at tick y.
    case 0xD:
        c->volume = r.savedVolume;
        c->period = r.savedPeriod;
        c->panning = r.savedPanning;
        c->updateFlags &=
            static_cast<std::uint8_t>(~(updateFrequency | updateVolume | updatePanning | updateTrigger));
        break;
    case 0xE:
        // Extra ticks on top of the row's own: speed 6 with EE2 gives 12, so the row lasts 18
        // ticks. Row processing is not repeated, since tick 0 comes only once.
        s->patternDelay = s->speed * y;
        break;
    default:
        break; // E0, E3, E9 (later ticks), EC (later ticks), EF
    }
}

// [SECTION] Effects, first tick
void effectRow(rowContext& r, rowJumps& jumps) {
    channel* c = r.c;
    song* s = r.s;
    int xy = r.cell->parameter;
    int x = nibbleHigh(xy), y = nibbleLow(xy);
    switch (r.cell->effect) {
    case 0x1:
        if (xy) c->portaUpMemory = static_cast<std::uint8_t>(xy);
        break;
    case 0x2:
        if (xy) c->portaDownMemory = static_cast<std::uint8_t>(xy);
        break;
    case 0x3:
        if (xy) c->portaSpeed = static_cast<std::uint8_t>(xy);
        // processRow has already worked out notePeriod from the cell's note while leaving period
        // alone. On a row without a note it is still the previous note's, so the glide continues.
        c->portaTarget = c->notePeriod;
        c->updateFlags &= static_cast<std::uint8_t>(~(updateTrigger | updateFrequency));
        break;
    case 0x4:
        // Each nibble has its own memory: 0x30 changes the speed and keeps the depth.
        if (x) c->vibratoSpeed = static_cast<std::uint8_t>(x);
        if (y) c->vibratoDepth = static_cast<std::uint8_t>(y);
        applyVibrato(c);
        break;
    case 0x5:
        c->portaTarget = c->notePeriod;
        if (xy) c->volumeSlideMemory = static_cast<std::uint8_t>(xy);
        c->updateFlags &= static_cast<std::uint8_t>(~(updateTrigger | updateFrequency));
        break;
    case 0x6:
        if (xy) c->volumeSlideMemory = static_cast<std::uint8_t>(xy);
        applyVibrato(c);
        break;
    case 0x7:
        if (x) c->tremoloSpeed = static_cast<std::uint8_t>(x);
        if (y) c->tremoloDepth = static_cast<std::uint8_t>(y);
        break;
    case 0x8:
        c->panning = xy;
        c->updateFlags |= updatePanning;
        break;
    case 0x9: {
        if (xy) c->offsetMemory = xy;
        std::uint64_t offset = static_cast<std::uint64_t>(c->offsetMemory) * 256;
        // Offsets count in units of 256 frames, so 0x12 means frame 4608. One at or past the
        // loop's end asks for a rewind instead of a trigger. The sum is taken in 64 bits because
        // loopStart + loopLength could wrap in 32.
        if (offset >= static_cast<std::uint64_t>(r.smp->loopStart) + r.smp->loopLength) {
            c->updateFlags &= static_cast<std::uint8_t>(~updateTrigger);
            c->updateFlags |= updateRewind;
        } else {
            c->voice->startOffset = static_cast<std::int32_t>(offset);
        }
        break;
    }
    case 0xA:
        if (xy) c->volumeSlideMemory = static_cast<std::uint8_t>(xy);
        break;
    case 0xB:
        // Also resets the row, so a D in a channel further left loses its row to a B, while a D
        // further right still sets the row within the B's order.
        s->nextRow = 0;
        s->nextOrder = xy >= s->songLength ? 0 : xy;
        jumps.jumped = true;
        jumps.positioned = true;
        break;
    case 0xC:
        // Volumes above 64 are kept at 64, like the channel volume everywhere else.
        c->volume = xy > 64 ? 64 : xy;
        c->updateFlags |= updateVolume;
        break;
    case 0xD: {
        // The parameter is read as two decimal digits: 0x12 is row 12, not 18. Results above 63 go
        // to row 0.
        int target = 10 * x + y;
        s->nextRow = target > 63 ? 0 : target;
        if (!jumps.jumped) s->nextOrder = s->order + 1;
        if (s->nextOrder >= s->songLength) s->nextOrder = 0;
        jumps.positioned = true;
        break;
    }
    case 0xE:
        extendedRow(r, jumps);
        break;
    case 0xF:
        // One effect, two meanings: 0x06 sets six ticks per row, 0x7D sets a tempo of 125.
        if (xy < 32)
            s->speed = xy;
        else
            setTempo(s, xy);
        break;
    case 16: // G
        s->globalVolume = xy > 64 ? 64 : xy;
        c->updateFlags |= updateVolume;
        break;
    case 17: // H
        if (xy) s->globalSlideMemory = static_cast<std::uint8_t>(xy);
        break;
    case 21: // L
        // Only acts when the instrument's volume envelope is switched on.
        if (r.ins->volumeType & 1) setEnvelopePosition(c, r.ins, xy);
        break;
    case 25: // P
        if (xy) {
            c->panSlideMemory = static_cast<std::uint8_t>(xy);
            c->updateFlags |= updatePanning;
        }
        break;
    case 27: // R
        if (xy) {
            c->retrigVolumeMode = static_cast<std::uint8_t>(x);
            c->retrigInterval = static_cast<std::uint8_t>(y);
        }
        break;
    case 29: // T
        if (xy) {
            // Stored one higher than the nibble, so a nibble of 0 still counts as one tick.
            c->tremorOn = static_cast<std::uint8_t>(x + 1);
            c->tremorOff = static_cast<std::uint8_t>(y + 1);
        }
        applyTremor(c);
        break;
    case 33: // X
        if (x == 1) {
            if (y) c->extraFineUpMemory = static_cast<std::uint8_t>(y);
            c->period -= c->extraFineUpMemory;
        } else if (x == 2) {
            if (y) c->extraFineDownMemory = static_cast<std::uint8_t>(y);
            c->period += c->extraFineDownMemory;
        }
        break;
    default:
        break; // 0 arpeggio and K (key-off, step 11) have nothing here; the rest are not played
    }
}

// Applies the volume change that goes with a retrigger, then clamps: from 48, mode 6 gives 32 and
// mode 14 gives 72, kept at 64. Modes 0 and 8 return before the volume is marked as changed.
void retrigVolume(channel* c) {
    int v = c->volume;
    switch (c->retrigVolumeMode) {
    case 0:
    case 8:
        return;
    case 1:
        v -= 1;
        break;
    case 2:
        v -= 2;
        break;
    case 3:
        v -= 4;
        break;
    case 4:
        v -= 8;
        break;
    case 5:
        v -= 16;
        break;
    case 6:
        v = v * 2 / 3;
        break;
    case 7:
        v >>= 1;
        break;
    case 9:
        v += 1;
        break;
    case 10:
        v += 2;
        break;
    case 11:
        v += 4;
        break;
    case 12:
        v += 8;
        break;
    case 13:
        v += 16;
        break;
    case 14:
        v = v * 3 / 2;
        break;
    case 15:
        v *= 2;
        break;
    default:
        return;
    }
    c->volume = v;
    clampVolume(c);
    c->updateFlags |= updateVolume;
}

void extendedTick(rowContext& r) {
    channel* c = r.c;
    song* s = r.s;
    int y = nibbleLow(r.cell->parameter);
    switch (nibbleHigh(r.cell->parameter)) {
    case 0x9:
        // The test for y comes first because a remainder by zero is undefined.
        if (y != 0 && s->tick % y == 0) c->updateFlags |= updateTrigger | updateFrequency | updateVolume;
        break;
    case 0xC:
        // Cuts by volume only; the voice is not stopped, so a later volume command can make the
        // note audible again.
        if (s->tick == y) {
            c->volume = 0;
            c->updateFlags |= updateVolume;
        }
        break;
    case 0xD:
        if (s->tick == y) {
            // The reset comes first so that the volume column has the last word on the volume.
            resetChannelForInstrument(c, r.smp);
            c->period = c->notePeriod;
            c->updateFlags |= updateFrequency;
            if (r.cell->volume != 0) applyVolumeColumn(c, r.cell->volume);
            // Set after the volume column, whose Fx case clears the trigger.
            c->updateFlags |= updateTrigger;
        } else {
            // On the other ticks nothing is passed on, including marks left by the envelopes and
            // the fade.
            c->updateFlags &=
                static_cast<std::uint8_t>(~(updateFrequency | updateVolume | updatePanning | updateTrigger));
        }
        break;
    default:
        break;
    }
}

// [SECTION] Effects, later ticks
void effectTick(rowContext& r) {
    channel* c = r.c;
    song* s = r.s;
    int xy = r.cell->parameter;
    switch (r.cell->effect) {
    case 0x0:
        if (xy != 0) {
            // Cycles through base note, x and y: parameter 0x47 plays +4 on tick 1, +7 on tick 2
            // and the base note on tick 3.
            int phase = s->tick % 3;
            int semitones = phase == 1 ? nibbleHigh(xy) : phase == 2 ? nibbleLow(xy) : 0;
            const sample* smp = c->sample ? c->sample : &emptySample;
            if (s->flags & 1)
                c->periodDelta = 64 * semitones;
            else
                c->periodDelta = amigaPeriod(c->realNote + semitones, smp->finetune) -
                                 amigaPeriod(c->realNote, smp->finetune);
            c->updateFlags |= updateFrequency;
        }
        break;
    case 0x1:
        c->period -= 4 * c->portaUpMemory;
        // Lower periods are higher pitches, so this limits how far a slide can rise.
        if (c->period < 56) c->period = 56;
        c->periodDelta = 0;
        c->updateFlags |= updateFrequency;
        break;
    case 0x2:
        // No upper limit: the pitch bottoms out at the lowest frequency. The cap only keeps the
        // arithmetic defined on endless slides.
        if (c->period < 0x40000000) c->period += 4 * c->portaDownMemory;
        c->periodDelta = 0;
        c->updateFlags |= updateFrequency;
        break;
    case 0x3:
        c->periodDelta = 0;
        applyTonePortamento(c);
        break;
    case 0x4:
        // Applies the current position before moving on, so the step made here is heard on the
        // next tick.
        applyVibrato(c);
        advanceVibrato(c);
        break;
    case 0x5:
        c->periodDelta = 0;
        applyTonePortamento(c);
        volumeSlide(c);
        break;
    case 0x6:
        applyVibrato(c);
        advanceVibrato(c);
        volumeSlide(c);
        break;
    case 0x7:
        applyTremolo(c);
        break;
    case 0xA:
        volumeSlide(c);
        break;
    case 0xE:
        extendedTick(r);
        break;
    // The slide acts on the whole song, so each channel holding an H on this row moves the global
    // volume once per tick.
    case 17: { // H
        int x = nibbleHigh(s->globalSlideMemory), y = nibbleLow(s->globalSlideMemory);
        if (x != 0) {
            s->globalVolume += x;
            if (s->globalVolume > 64) s->globalVolume = 64;
        } else {
            s->globalVolume -= y;
            if (s->globalVolume < 0) s->globalVolume = 0;
        }
        break;
    }
    case 25: { // P
        int x = nibbleHigh(c->panSlideMemory), y = nibbleLow(c->panSlideMemory);
        if (x != 0) {
            c->panning += x;
            if (c->panning > 255) c->panning = 255;
        } else {
            c->panning -= y;
            if (c->panning < 0) c->panning = 0;
        }
        c->updateFlags |= updatePanning;
        break;
    }
    case 27: // R
        if (c->retrigInterval != 0 && s->tick % c->retrigInterval == 0) {
            retrigVolume(c);
            c->updateFlags |= updateTrigger;
        }
        break;
    case 29:
        applyTremor(c);
        break; // T
    default:
        break;
    }
}

} // namespace

// The result points into the song's own cells or at the shared empty row, so the caller must not
// free it.
const noteCell* rowCells(const song* s, int order, int row) {
    if (order < 0 || order > 255) return emptyRow;
    int index = s->orderTable[order];
    if (index >= s->patternSlots || !s->patterns) return emptyRow;
    const pattern& p = s->patterns[index];
    if (row < 0 || row >= p.rows || !p.cells) return emptyRow;
    return p.cells + static_cast<std::size_t>(row) * static_cast<std::size_t>(s->channelCount);
}

// Where no pattern is stored the answer is 64 rows, matching the silence from rowCells: such an
// order lasts 64 empty rows.
int patternRows(const song* s, int order) {
    if (order < 0 || order > 255) return 64;
    int index = s->orderTable[order];
    if (index >= s->patternSlots || !s->patterns) return 64;
    return s->patterns[index].rows;
}

void setTempo(song* s, int bpm) {
    if (bpm < 1) bpm = 1; // a tempo of 0 would make the tick endless
    s->tempo = bpm;
    // Works out as 2.5 * rate / bpm: 125 at 44100 Hz gives 882 frames. The result is truncated, so
    // changing the single-precision constants can shift it by a whole frame. The rate is read only
    // here; after a rate change the tempo must be set again.
    double frames = 1000.0 / (bpm * static_cast<double>(0.4f)) * playback.rate * static_cast<double>(0.001f);
    // At least one frame, so that a tick always consumes output.
    s->samplesPerTick = frames < 1 ? 1 : static_cast<std::int32_t>(frames);
}

void processRow(song* s) {
    // Cleared before the channels run, so that afterwards -1 means no effect chose a position.
    s->nextRow = -1;
    s->nextOrder = -1;
    const noteCell* cells = rowCells(s, s->order, s->row);
    rowJumps jumps;
    for (int i = 0; i < s->channelCount; ++i) {
        channel* c = &channels[i];
        const noteCell* cell = &cells[i];
        rowContext r{s, c, cell, nullptr, nullptr, 0, 0, 0, false};
        r.portamento = cell->effect == 3 || cell->effect == 5;
        bool hasNote = cell->note != 0 && cell->note != keyOffNote;
        if (cell->instrument != 0 && !r.portamento)
            c->instrument = static_cast<std::uint8_t>(cell->instrument - 1);
        if (hasNote && !r.portamento) c->note = static_cast<std::uint8_t>(cell->note - 1);
        selectInstrument(s, c, r.ins, r.smp);
        if (!r.portamento) c->sample = r.smp;
        r.savedVolume = c->volume;
        r.savedPeriod = c->period;
        r.savedPanning = c->panning;
        // volumeDelta still holds the tremolo offset from the previous row's last tick; it has to
        // be read before it is cleared below.
        if (c->lastEffect == 7 && cell->effect != 7) c->volume = r.savedVolume + c->volumeDelta;
        c->lastEffect = cell->effect;
        c->volumeDelta = 0;
        c->updateFlags = 0;
        if (hasNote) {
            c->realNote = static_cast<std::uint8_t>(r.smp->relativeNote + cell->note - 1);
            // Linear periods fall by 64 per semitone, and 128 finetune steps make one semitone.
            // Note 49 with no relative note has realNote 48 and period 7680 - 3072 = 4608; a
            // finetune of 64 lowers that to 4576.
            if (s->flags & 1)
                c->notePeriod = 7680 - 64 * c->realNote - r.smp->finetune / 2;
            else
                c->notePeriod = amigaPeriod(c->realNote, r.smp->finetune);
            if (!r.portamento) c->period = c->notePeriod;
            c->updateFlags = updateTrigger;
        }
        c->periodDelta = 0;
        c->updateFlags |= updateFrequency | updateVolume;
        // Comes before the volume column and the effects, so that an explicit volume in the cell
        // outranks the sample's settings.
        if (cell->instrument != 0) resetChannelForInstrument(c, r.smp);
        if (cell->volume != 0) applyVolumeColumn(c, cell->volume);
        // Set before the envelopes are stepped, so the release and the fade begin on this very
        // tick.
        if (cell->note == keyOffNote || cell->effect == 20) c->keyReleased = 1;
        stepChannelEnvelopes(r, true);
        effectRow(r, jumps);
        applyAutoVibrato(c, r.ins);
        updateVoice(c, r.smp, s);
    }
    // Decided after all channels, so a B or D anywhere on the row beats the loop. nextOrder stays
    // -1, which keeps the loop inside the current pattern.
    if (jumps.loopTarget >= 0 && !jumps.positioned) s->nextRow = jumps.loopTarget;
}

// Reads the same cells again, which works because songTick leaves order and row alone until the
// next tick 0. The offsets and flags restart at zero, so a vibrato, tremolo or arpeggio offset
// lasts one tick unless its effect renews it.
void processTick(song* s) {
    const noteCell* cells = rowCells(s, s->order, s->row);
    for (int i = 0; i < s->channelCount; ++i) {
        channel* c = &channels[i];
        rowContext r{s, c, &cells[i], nullptr, nullptr, 0, 0, 0, false};
        selectInstrument(s, c, r.ins, r.smp);
        c->volumeDelta = 0;
        c->periodDelta = 0;
        c->updateFlags = 0;
        stepChannelEnvelopes(r, false);
        volumeColumnTick(c, r.cell->volume);
        effectTick(r);
        applyAutoVibrato(c, r.ins);
        updateVoice(c, r.smp, s);
    }
}

void songTick(song* s) {
    if (s->tick == 0) {
        if (s->nextOrder >= 0) s->order = s->nextOrder;
        if (s->nextRow >= 0) s->row = s->nextRow;
        // A break or loop to a row the pattern does not have starts the pattern from its top.
        if (s->row >= patternRows(s, s->order)) s->row = 0;
        processRow(s);
        // No effect chose a row, so move to the next one. After row 63 of a 64-row pattern that is
        // row 0 of the next order, or of the restart position once the song's length is reached.
        if (s->nextRow == -1) {
            s->nextRow = s->row + 1;
            if (s->nextRow >= patternRows(s, s->order)) {
                int next = s->order + 1;
                if (next >= s->songLength) next = s->restartPosition;
                if (next >= s->songLength || next < 0) next = 0; // a restart beyond the song: from the top
                s->nextOrder = next;
                s->nextRow = 0;
            }
        }
    } else {
        processTick(s);
    }
    s->tick += 1;
    // The tick is raised before the comparison, so even a speed of 0 gives the row one tick. The
    // delay is cleared with the tick and so holds for a single row.
    if (s->tick >= s->speed + s->patternDelay) {
        s->tick = 0;
        s->patternDelay = 0;
    }
}
