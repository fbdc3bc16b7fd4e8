/*
 * Builds a song from an XM module read through a stream. loadSong opens the stream, lets
 * parseModule read the header, the patterns and then the instruments in file order, and closes the
 * stream whatever the outcome. A refusal goes through fail, which keeps the reason for
 * lastLoadError, and the partly built song then goes to freeSong. That works because allocations
 * start zeroed and unused sample slots point at the shared emptySample, so freeSong can tell what
 * was really built.
 */
#include "music/xmloader.h"

#include "music/output.h"
#include "music/sequencer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

const char* loadError = "";

// The format's limits; larger values cannot come from a tracker and would only exhaust memory.
constexpr int maxSongLength = 256;
constexpr int maxPatterns = 256;
constexpr int maxRows = 256;
constexpr int maxInstruments = 128;

// Clears the elements with memset, so T must be a type for which all-zero bytes are a valid empty
// value. Returns null when memory runs out. The caller releases the result with delete[], even for
// a count of 1.
template <typename T> T* allocateZeroed(std::size_t count) {
    T* p = new (std::nothrow) T[count];
    if (p) std::memset(static_cast<void*>(p), 0, sizeof(T) * count);
    return p;
}

// If the read delivers nothing, the preset zero is returned, so a file that ends early is seen as
// zeros and not as an error.
std::uint8_t readU8(moduleStream* s) {
    std::uint8_t b = 0;
    streamRead(&b, 1, s);
    return b;
}
// Combines the bytes low byte first, independent of the host's byte order: 0x34, 0x12 gives
// 0x1234.
std::uint16_t readU16(moduleStream* s) {
    std::uint8_t b[2] = {0, 0};
    streamRead(b, 2, s);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}
std::uint32_t readU32(moduleStream* s) {
    std::uint8_t b[4] = {0, 0, 0, 0};
    streamRead(b, 4, s);
    // Each byte is widened to unsigned before the shift, because a high byte of 0x80 or more would
    // otherwise be shifted into the sign bit of an int.
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// Returns false so that a caller can record the reason and give up in one statement. The pointer
// is kept, not the text, so pass a string literal.
bool fail(const char* why) {
    loadError = why;
    return false;
}

// A first byte with bit 7 set is a mask whose low five bits tell which fields follow; without bit
// 7 it is the note itself and the other four fields follow. Fields left out keep the zero from the
// cell's allocation. For example 0x83, 49, 2 sets note 49 and instrument 2 and nothing else.
void decodeCell(moduleStream* s, noteCell& c) {
    std::uint8_t b = readU8(s);
    if (b & 0x80) {
        if (b & 0x01) c.note = readU8(s);
        if (b & 0x02) c.instrument = readU8(s);
        if (b & 0x04) c.volume = readU8(s);
        if (b & 0x08) c.effect = readU8(s);
        if (b & 0x10) c.parameter = readU8(s);
    } else {
        c.note = b;
        c.instrument = readU8(s);
        c.volume = readU8(s);
        c.effect = readU8(s);
        c.parameter = readU8(s);
    }
    // 97 is the key-off in the file and is translated to the value the song model uses for it.
    if (c.note == 97)
        c.note = keyOffNote;
    else if (c.note > 97 && c.note != keyOffNote)
        c.note = 0; // beyond the note range: no note
    if (c.instrument > 128) c.instrument = 0;
}

// Envelope data beyond what the replayer can index is made harmless: at most 12 points, values
// within 0..64, ticks that never go backwards, and a loop only when both ends are points.
void sanitiseEnvelope(envelopePoint* points, std::uint8_t& count, std::uint8_t loopStart,
                      std::uint8_t loopEnd, std::uint8_t& type) {
    // The count is limited first, because the loop check below compares against it.
    if (count > 12) count = 12;
    for (int i = 0; i < 12; ++i) {
        if (points[i].value > 64) points[i].value = 64;
        // Compares with the neighbour already corrected, so ticks 0, 10, 5, 8 become 0, 10, 10,
        // 10.
        if (i > 0 && points[i].tick < points[i - 1].tick) points[i].tick = points[i - 1].tick;
    }
    // Bit 2 is the loop flag. With 3 points the valid indices are 0 to 2, so a loop end of 3
    // clears this flag and leaves the other bits alone.
    if ((type & 4) && (loopStart >= count || loopEnd >= count)) type = static_cast<std::uint8_t>(type & ~4);
}

// Goes over the samples twice, because the file stores all sample headers of an instrument before
// the data of the first one. The first pass sizes and allocates, the second reads and converts the
// frames. On failure, the samples allocated so far stay in the song for freeSong.
bool readInstrument(song* s, moduleStream* stream, int index, std::int32_t fileSize) {
    instrument& ins = s->instruments[index];
    // The header size h counts from this position, so seeking to p + h skips any header bytes that
    // are not read here.
    std::int32_t p = streamTell(stream);
    std::uint32_t h = readU32(stream);
    std::uint8_t skip[23];
    streamRead(skip, 23, stream);
    std::uint16_t n = readU16(stream);
    // Refused before sampleCount is stored, so the loops here index at most 16 slots.
    if (n > 16) return fail("an instrument has more than 16 samples");
    ins.sampleCount = n;
    for (sample*& slot : ins.samples)
        slot = &emptySample;
    if (n == 0) {
        streamSeek(stream, static_cast<std::int32_t>(p + h), 0);
        return true;
    }
    readU32(stream); // sample header size: always 40
    streamRead(ins.keyMap, 96, stream);
    for (int i = 0; i < 12; ++i) {
        ins.volumeEnvelope[i].tick = readU16(stream);
        ins.volumeEnvelope[i].value = readU16(stream);
    }
    for (int i = 0; i < 12; ++i) {
        ins.panningEnvelope[i].tick = readU16(stream);
        ins.panningEnvelope[i].value = readU16(stream);
    }
    ins.volumePointCount = readU8(stream);
    ins.panningPointCount = readU8(stream);
    ins.volumeSustain = readU8(stream);
    ins.volumeLoopStart = readU8(stream);
    ins.volumeLoopEnd = readU8(stream);
    ins.panningSustain = readU8(stream);
    ins.panningLoopStart = readU8(stream);
    ins.panningLoopEnd = readU8(stream);
    ins.volumeType = readU8(stream);
    ins.panningType = readU8(stream);
    ins.vibratoType = readU8(stream);
    ins.vibratoSweep = readU8(stream);
    ins.vibratoDepth = readU8(stream);
    ins.vibratoRate = readU8(stream);
    ins.fadeout = static_cast<std::uint16_t>(readU16(stream) * 2);
    // With fewer than two points there is no segment to follow, so all the type bits are cleared.
    if (ins.volumePointCount < 2) ins.volumeType = 0;
    if (ins.panningPointCount < 2) ins.panningType = 0;
    sanitiseEnvelope(ins.volumeEnvelope, ins.volumePointCount, ins.volumeLoopStart, ins.volumeLoopEnd,
                     ins.volumeType);
    sanitiseEnvelope(ins.panningEnvelope, ins.panningPointCount, ins.panningLoopStart, ins.panningLoopEnd,
                     ins.panningType);
    streamSeek(stream, static_cast<std::int32_t>(p + h), 0);

    for (int k = 0; k < n; ++k) {
        sample* smp = new (std::nothrow) sample{};
        if (!smp) return fail("out of memory");
        // Stored before its fields are filled, so that freeSong finds the sample if a later step
        // fails.
        ins.samples[k] = smp;
        smp->length = readU32(stream);
        smp->loopStart = readU32(stream);
        smp->loopLength = readU32(stream);
        smp->volume = readU8(stream);
        smp->finetune = static_cast<std::int8_t>(readU8(stream));
        std::uint8_t type = readU8(stream);
        smp->panning = readU8(stream);
        smp->relativeNote = static_cast<std::int8_t>(readU8(stream));
        std::uint8_t rest[23];
        streamRead(rest, 23, stream);
        // 1 means no loop, 2 comes from bit 0 and 4 from bit 1. Bit 1 is tested last and wins when
        // both are set.
        smp->loopType = 1;
        if (type & 1) smp->loopType = 2;
        if (type & 2) smp->loopType = 4;
        smp->bits = (type & 0x10) ? 16 : 8;
        if (smp->loopType == 1) {
            smp->loopStart = 0;
            smp->loopLength = smp->length;
        }
        // The file gives these three in bytes. For 16-bit samples they are halved into frames, so
        // 1000 bytes become 500 frames; this has to precede the limits below, which work in
        // frames.
        if (smp->bits == 16) {
            smp->length /= 2;
            smp->loopStart /= 2;
            smp->loopLength /= 2;
        }
        // A sample cannot hold more frames than the file has bytes: this bounds memory on damaged
        // files without touching any real module.
        if (fileSize > 0 && smp->length > static_cast<std::uint32_t>(fileSize))
            smp->length = static_cast<std::uint32_t>(fileSize);
        // Loops are kept inside the sample, so the mixer never reads past its frames.
        if (smp->loopStart >= smp->length) {
            smp->loopStart = 0;
            smp->loopLength = 0;
        } else if (smp->loopLength > smp->length - smp->loopStart) {
            // With length 1000 and start 900, a loop length of 200 becomes 100. The start is below
            // the length in this branch, so the subtraction cannot wrap, whereas adding start and
            // loop length could.
            smp->loopLength = smp->length - smp->loopStart;
        }
        // An empty loop turns into no loop, spanning the whole sample, like the unlooped case
        // above.
        if (smp->loopLength == 0) {
            smp->loopStart = 0;
            smp->loopLength = smp->length;
            smp->loopType = 1;
        }
        if (smp->volume > 64) smp->volume = 64;
        if (smp->length != 0) {
            // The spare frames leave room for the one written at loopEnd below, whose index equals
            // the length when the loop runs to the end of the sample.
            smp->data = allocateZeroed<std::int16_t>(smp->length + 8);
            if (!smp->data) return fail("out of memory");
        }
    }
    for (int k = 0; k < n; ++k) {
        sample* smp = ins.samples[k];
        if (smp->length == 0) continue;
        // The length is in frames by now: 500 frames of 16 bits are 1000 bytes. The product is
        // formed in 64 bits so that it cannot overflow.
        std::int32_t byteCount =
            static_cast<std::int32_t>(static_cast<std::uint64_t>(smp->length) * smp->bits / 8);
        // Room for two bytes per frame at either depth. Bytes that a short read does not deliver
        // stay zero, which the delta sum below turns into a held value.
        auto* scratch = allocateZeroed<std::uint8_t>(2 * static_cast<std::size_t>(smp->length) + 16);
        if (!scratch) return fail("out of memory");
        if (s->sampleHook) {
            // The hook fills the buffer, and the stream still moves past the file's own data so
            // that the next sample is found in its place.
            s->sampleHook(scratch, byteCount, smp->bits, index, k);
            streamSeek(stream, byteCount, 1);
        } else {
            streamRead(scratch, byteCount, stream);
        }
        std::int16_t* frames = smp->data;
        // An 8-bit value moves to the high byte, so 0x12 becomes 0x1200. Doing this before the
        // delta sum is sound, because the high byte wraps in 16 bits just as the original would in
        // 8.
        if (smp->bits == 8) {
            for (std::uint32_t i = 0; i < smp->length; ++i)
                frames[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(scratch[i]) << 8);
        } else {
            for (std::uint32_t i = 0; i < smp->length; ++i)
                frames[i] = static_cast<std::int16_t>(scratch[2 * i] | (scratch[2 * i + 1] << 8));
        }
        delete[] scratch;
        smp->bits = 16;
        // The file stores differences between frames: 5, 3, -2 becomes 5, 8, 6. The sum is
        // unsigned so that it wraps as the format expects. Hook data skips this step and must
        // therefore hold plain values.
        if (!s->sampleHook) {
            std::uint16_t previous = 0;
            for (std::uint32_t i = 0; i < smp->length; ++i) {
                previous = static_cast<std::uint16_t>(previous + static_cast<std::uint16_t>(frames[i]));
                frames[i] = static_cast<std::int16_t>(previous);
            }
        }
        // Prepares the frame just past the loop for interpolation. With start 10 and loop length
        // 20, frame 30 receives frame 10 for type 2, which jumps back, or frame 29 for type 4,
        // which turns round. The loop length is not zero here, so loopEnd - 1 is a valid index.
        std::uint32_t loopEnd = smp->loopStart + smp->loopLength;
        if (smp->loopType == 2)
            frames[loopEnd] = frames[smp->loopStart];
        else if (smp->loopType == 4)
            frames[loopEnd] = frames[loopEnd - 1];
    }
    return true;
}

} // namespace

const char* lastLoadError() {
    return loadError;
}

song* loadSong(const char* name, sampleHookFunction sampleHook) {
    loadError = "";
    song* s = allocateZeroed<song>(1);
    if (!s) {
        loadError = "out of memory";
        return nullptr;
    }
    moduleStream* stream = streamOpen(name, 0, 0);
    if (!stream) {
        delete[] s;
        loadError = "cannot be opened";
        return nullptr;
    }
    // Must be set before parsing, since readInstrument checks it to choose where the sample data
    // comes from.
    s->sampleHook = sampleHook;
    bool ok = parseModule(s, stream);
    streamClose(stream);
    if (ok) return s;
    // Releases whatever parseModule had built; loadError keeps the reason.
    freeSong(s);
    return nullptr;
}

// Expects a zeroed song. On false the reason is recorded, and the song and the stream are left for
// the caller to release.
bool parseModule(song* s, moduleStream* stream) {
    streamSeek(stream, 0, 2);
    std::int32_t fileSize = streamTell(stream);
    streamSeek(stream, 0, 0);
    char signature[17] = {};
    streamRead(signature, 17, stream);
    if (std::memcmp(signature, "Extended Module: ", 17) != 0) return fail("not an XM module");
    s->tickFunction = songTick;
    s->initialGlobalVolume = 64;

    streamSeek(stream, 60, 0);
    std::uint32_t headerSize = readU32(stream);
    std::uint16_t songLength = readU16(stream);
    std::uint16_t restart = readU16(stream);
    std::uint16_t channelCount = readU16(stream);
    std::uint16_t patternCount = readU16(stream);
    std::uint16_t instrumentCount = readU16(stream);
    s->flags = readU16(stream);
    s->defaultSpeed = static_cast<std::int16_t>(readU16(stream));
    s->defaultTempo = static_cast<std::int16_t>(readU16(stream));
    streamRead(s->orderTable, 256, stream);
    // The counts are checked before they are stored or size an allocation, so narrowing them to 16
    // signed bits loses nothing.
    if (channelCount > maxChannels) return fail("more than 32 channels");
    if (songLength > maxSongLength) return fail("song length above 256");
    if (patternCount > maxPatterns) return fail("more than 256 patterns");
    if (instrumentCount > maxInstruments) return fail("more than 128 instruments");
    s->songLength = static_cast<std::int16_t>(songLength);
    s->restartPosition = static_cast<std::int16_t>(restart);
    s->channelCount = static_cast<std::int16_t>(channelCount);

    // The header size counts from its own field at offset 60, so a size of 276 puts the first
    // pattern at 336.
    streamSeek(stream, static_cast<std::int32_t>(60 + headerSize), 0);
    // Becomes the highest pattern number among the played orders plus one. Orders 0, 5, 2 need 6
    // slots even if the file holds only 3 patterns; slots 3 to 5 then get empty patterns of 64
    // rows below.
    s->referencedPatterns = 0;
    for (int i = 0; i < s->songLength; ++i)
        if (s->orderTable[i] + 1 > s->referencedPatterns) s->referencedPatterns = s->orderTable[i] + 1;
    s->patternSlots = patternCount > s->referencedPatterns ? patternCount : s->referencedPatterns;
    if (s->patternSlots > 0) {
        s->patterns = allocateZeroed<pattern>(static_cast<std::size_t>(s->patternSlots));
        if (!s->patterns) return fail("out of memory");
    }
    for (int i = 0; i < patternCount; ++i) {
        // The header is at least 9 bytes; a longer one stores more than the loader reads, and the
        // packed data follows after all of it.
        std::int32_t headerStart = streamTell(stream);
        std::uint32_t headerLength = readU32(stream);
        readU8(stream); // packing type
        std::uint16_t rows = readU16(stream);
        std::uint16_t packedSize = readU16(stream);
        if (headerLength > 9) {
            // Added in 64 bits and capped at the file size, so a damaged header length cannot
            // overflow the seek offset.
            std::int64_t dataStart = static_cast<std::int64_t>(headerStart) + headerLength;
            streamSeek(stream, static_cast<std::int32_t>(std::min<std::int64_t>(dataStart, fileSize)), 0);
        }
        if (rows > maxRows) return fail("a pattern has more than 256 rows");
        pattern& p = s->patterns[i];
        p.rows = rows;
        std::size_t cellCount = static_cast<std::size_t>(rows) * channelCount;
        p.cells = allocateZeroed<noteCell>(cellCount + 1);
        if (!p.cells) return fail("out of memory");
        // A packed size of 0 means an empty pattern with no data in the file. Its cells stay zero,
        // and decoding any would consume the next pattern's header.
        if (packedSize != 0)
            for (std::size_t c = 0; c < cellCount; ++c)
                decodeCell(stream, p.cells[c]);
    }
    for (int i = patternCount; i < s->referencedPatterns; ++i) {
        s->patterns[i].rows = 64;
        s->patterns[i].cells = allocateZeroed<noteCell>(64 * static_cast<std::size_t>(channelCount) + 1);
        if (!s->patterns[i].cells) return fail("out of memory");
    }

    s->instrumentCount = static_cast<std::int16_t>(instrumentCount);
    if (instrumentCount > 0) {
        s->instruments = allocateZeroed<instrument>(instrumentCount);
        if (!s->instruments) return fail("out of memory");
        // All instruments get their placeholders before the first is read, so no slot is null even
        // if reading stops early.
        for (instrument* ins = s->instruments; ins != s->instruments + instrumentCount; ++ins)
            for (sample*& slot : ins->samples)
                slot = &emptySample;
    }
    for (int i = 0; i < instrumentCount; ++i)
        if (!readInstrument(s, stream, i, fileSize)) return false;
    return true;
}

bool freeSong(song* s) {
    if (!s) return false;
    // Both calls must come before the first delete, because the mixer may still be using the
    // song's data.
    waitUntilMixerIdle();
    stopSong(s);
    if (s->instruments) {
        for (int i = 0; i < s->instrumentCount; ++i) {
            instrument& ins = s->instruments[i];
            for (int k = 0; k < ins.sampleCount && k < 16; ++k) {
                // emptySample is shared between slots and does not belong to the song, so it must
                // not be deleted.
                if (ins.samples[k] == &emptySample || !ins.samples[k]) continue;
                delete[] ins.samples[k]->data;
                delete ins.samples[k];
            }
        }
        delete[] s->instruments;
    }
    if (s->patterns) {
        // Runs over patternSlots to include the empty patterns added for missing numbers. Slots
        // that loading never reached hold null, which delete[] accepts.
        for (int i = 0; i < s->patternSlots; ++i)
            delete[] s->patterns[i].cells;
        delete[] s->patterns;
    }
    delete[] s;
    return true;
}
