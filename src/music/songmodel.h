// The in-memory song that the loader builds and the sequencer, the mixer and the output share, and
// the subsystem's fixed tables: 32 channels, 256 voices, the empty sample and the empty instrument.
// Plain records without methods; one song plays at a time.
//
// [SECTION] Song         song, pattern, noteCell
// [SECTION] Instruments  instrument, sample, envelopePoint
// [SECTION] Playback     envelopeState, channel, voice; the global tables
#pragma once

#include <cstdint>

struct song;
struct sample;

using songFunction = void (*)(song* s);
// Optional source of sample data: fills destination with byteCount bytes of a sample of `bits` bits.
using sampleHookFunction = void (*)(void* destination, std::int32_t byteCount, int bits, int instrumentIndex,
                                    int sampleIndex);

// [SECTION] Song
constexpr int maxChannels = 32;
constexpr int voiceCount = 256;          // voice i and i + 32 belong to channel i
constexpr int mixedVoices = 64;          // the mixer plays voices 0..63
constexpr std::uint8_t keyOffNote = 255; // the file's 97

struct noteCell {
    std::uint8_t note;       // 0 none, 1..96, 255 key-off
    std::uint8_t instrument; // 0 none, 1..128
    std::uint8_t volume;     // volume-column byte
    std::uint8_t effect;     // 0..35
    std::uint8_t parameter;
};

struct pattern {
    std::int32_t rows;
    noteCell* cells; // rows x channelCount, row after row
};

struct instrument;

struct song {
    pattern* patterns;           // patternSlots entries
    instrument* instruments;     // instrumentCount entries
    std::int32_t samplesLeft;    // output frames left in the current tick
    std::int32_t samplesPerTick; // output frames per tick at the current tempo
    std::int16_t songLength;
    std::int16_t restartPosition;
    std::int16_t channelCount; // at most 32
    std::int32_t referencedPatterns;
    std::int32_t patternSlots;
    std::int16_t instrumentCount;
    std::uint16_t flags; // bit 0: linear frequency table
    std::int16_t defaultSpeed;
    std::int16_t defaultTempo;
    std::uint8_t orderTable[256];
    std::uint8_t initialGlobalVolume; // 64
    std::int32_t globalVolume;        // 0..64
    std::uint8_t globalSlideMemory;
    std::int32_t tick;
    std::int32_t speed;
    std::int32_t tempo;
    std::int32_t row;
    std::int32_t order;
    std::int32_t patternDelay;
    std::int32_t nextRow;   // -1 = none pending
    std::int32_t nextOrder; // -1 = none pending
    std::int32_t elapsedMs;
    songFunction startHook;
    songFunction tickFunction; // songTick, installed by the loader
    sampleHookFunction sampleHook;
};

// [SECTION] Instruments
struct envelopePoint {
    std::uint16_t tick;
    std::uint16_t value; // 0..64
};

struct sample {
    std::int16_t* data;       // length + 8 frames, zero-filled past the end; null when length is 0
    std::uint32_t length;     // frames
    std::uint32_t loopStart;  // frames
    std::uint32_t loopLength; // frames; the whole sample when there is no loop
    std::uint8_t volume;      // 0..64
    std::int8_t finetune;
    std::int32_t panning;  // 0..255
    std::uint8_t bits;     // 16 after loading
    std::uint8_t loopType; // 1 none, 2 forward, 4 ping-pong (0 only in emptySample)
    std::int8_t relativeNote;
};

struct instrument {
    std::int32_t sampleCount;
    sample* samples[16]; // slots from sampleCount on point to emptySample
    std::uint8_t keyMap[96];
    envelopePoint volumeEnvelope[20];
    envelopePoint panningEnvelope[20];
    std::uint8_t volumePointCount, panningPointCount;
    std::uint8_t volumeSustain, volumeLoopStart, volumeLoopEnd;
    std::uint8_t panningSustain, panningLoopStart, panningLoopEnd;
    std::uint8_t volumeType, panningType; // bit 0 on, bit 1 sustain, bit 2 loop
    std::uint8_t vibratoType;             // 0 sine, 1 square, 2 ramp down, 3 ramp up
    std::uint8_t vibratoSweep, vibratoDepth, vibratoRate;
    std::uint16_t fadeout; // twice the file's value
};

// [SECTION] Playback
enum : std::uint8_t {
    updateFrequency = 1,
    updateVolume = 2,
    updatePanning = 4,
    updateTrigger = 8,
    updateRewind = 32,
};

struct envelopeState {
    std::int32_t tick;
    std::int32_t pointIndex;
    std::int32_t accumulator; // 16.16
    std::int32_t value;       // accumulator >> 16
    std::int32_t slope;       // 16.16 per tick
    std::uint8_t finished;
};

struct voice;

struct channel {
    std::uint8_t note; // 0-based
    std::uint8_t updateFlags;
    struct voice* voice;
    struct sample* sample;
    std::int32_t period;
    std::int32_t volume;  // 0..64
    std::int32_t panning; // 0..255 nominal
    std::int32_t volumeDelta;
    std::int32_t periodDelta;
    envelopeState volumeEnvelope;
    envelopeState panningEnvelope;
    std::int32_t fadeVolume; // 65536 = full
    std::int32_t autoVibratoPosition;
    std::int32_t autoVibratoSweep;
    std::uint8_t keyReleased;
    std::uint8_t instrument; // 0-based
    std::uint8_t realNote;
    std::int32_t notePeriod;
    std::uint8_t lastEffect;
    std::int32_t offsetMemory;
    std::uint8_t portaDownMemory, portaUpMemory;
    std::uint8_t extraFineDownMemory, extraFineUpMemory;
    std::uint8_t volumeSlideMemory;
    std::uint8_t panSlideMemory;
    std::uint8_t retrigVolumeMode, retrigInterval;
    std::int32_t portaTarget;
    std::uint8_t portaSpeed;
    std::int8_t vibratoPosition; // -32..31
    std::uint8_t vibratoSpeed, vibratoDepth;
    std::int8_t tremoloPosition; // -32..31
    std::uint8_t tremoloSpeed, tremoloDepth;
    std::uint8_t tremorCounter, tremorOn, tremorOff;
    std::int32_t loopRow, loopCount;
    std::uint8_t waveforms; // low nibble vibrato, high nibble tremolo
    std::uint8_t fineVolumeMemory;
    std::uint8_t finePortaUpMemory, finePortaDownMemory;
};

struct voice {
    std::int32_t index;
    std::int32_t volume;  // 0..255 scale
    std::int32_t panning; // 0..255
    std::int32_t startOffset;
    struct sample* sample; // null = silent
    std::int32_t targetLeft, targetRight;
    std::uint64_t position; // unsigned 32.32: frame index and fraction
    std::uint64_t step;     // unsigned 32.32: frames per output frame
    std::int32_t direction; // 1 forward, 2 backward
    std::int32_t lastTargetLeft, lastTargetRight;
    std::int32_t currentLeft, currentRight; // applied volume x 256
    float rampDeltaLeft, rampDeltaRight;    // per frame, in units of 1/255
    std::int32_t rampRemaining;
};

extern channel channels[maxChannels];
extern voice voices[voiceCount];
extern sample emptySample;
extern instrument emptyInstrument;

// All 256 voices cleared; voice i gets index i and direction 1.
void clearVoices();
