// Stand-in for the WINMM waveform-audio output (waveOut) the music uses, on Linux.
//
// [SECTION] Types and constants   formats, buffer headers, positions, result codes
// [SECTION] waveOut               open, prepare, write (one looping buffer), position, reset, close
// [SECTION] Device choice         SDL2 audio, the null device, the recording device
//
// Three devices stand behind the calls:
// - the default device: SDL2 audio output. The position is what has been heard: what SDL has taken
//   from the buffer less what it still holds (its last buffer, played out at the format's rate).
//   A looping buffer may be rewritten by the caller where the position says it has been played:
//   from the first position query on, the device plays copies that the queries make (on the
//   caller's thread) up to half a second (at most half the buffer) ahead of what is heard, so
//   the rewriting never races the device. When the queries stop, the device plays out what it
//   was handed and then stays silent, its position standing still, until the next query.
// - the null device (no audio hardware, or forced): plays nothing; its position follows the time
//   source of kernel.h at the format's byte rate from the moment the buffer is written.
// - the recording device: like the null device in time (meant for virtual time), and it appends
//   what it plays to a WAV file. It "plays" on position queries: each waveOutGetPosition (and the
//   final reset) first writes the buffer's bytes from the last recorded position up to the new
//   one, so the music is recorded before the caller can overwrite the part just played.
#pragma once

#include "kernel/kernel.h"

#include <cstddef>
#include <cstdint>

// [SECTION] Types and constants
using MMRESULT = UINT;
using DWORD_PTR = std::uintptr_t;
using HWAVEOUT = struct waveOutDevice*;

constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;

constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu;
constexpr DWORD CALLBACK_NULL = 0;
constexpr WORD WAVE_FORMAT_PCM = 1;

struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};

constexpr DWORD WHDR_DONE = 0x01;
constexpr DWORD WHDR_PREPARED = 0x02;
constexpr DWORD WHDR_BEGINLOOP = 0x04;
constexpr DWORD WHDR_ENDLOOP = 0x08;
constexpr DWORD WHDR_INQUEUE = 0x10;

struct WAVEHDR {
    char* lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    DWORD_PTR dwUser;
    DWORD dwFlags;
    DWORD dwLoops; // 0xFFFFFFFF with BEGINLOOP | ENDLOOP: endless
    WAVEHDR* lpNext;
    DWORD_PTR reserved;
};

constexpr UINT TIME_MS = 0x01;
constexpr UINT TIME_SAMPLES = 0x02;
constexpr UINT TIME_BYTES = 0x04;

struct MMTIME {
    UINT wType;
    union {
        DWORD ms;
        DWORD sample;
        DWORD cb; // bytes played, wrapping at 2^32
    } u;
};

// [SECTION] waveOut
// Only 16-bit PCM, 1 or 2 channels, is accepted (WAVERR_BADFORMAT otherwise); callbacks are not
// supported (CALLBACK_NULL only). One buffer plays at a time; with WHDR_BEGINLOOP | WHDR_ENDLOOP
// and dwLoops 0xFFFFFFFF it repeats endlessly, otherwise it plays once.
MMRESULT waveOutOpen(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR callback,
                     DWORD_PTR instance, DWORD flags);
MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize);
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize);
MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT headerSize);
MMRESULT waveOutGetPosition(HWAVEOUT device, MMTIME* time,
                            UINT timeSize); // TIME_BYTES (others answered in bytes)
MMRESULT waveOutReset(HWAVEOUT device);     // stops playback; the position returns to 0
MMRESULT waveOutClose(HWAVEOUT device);

// [SECTION] Device choice (not part of WINMM)
namespace winmm {
enum class deviceKind { sdl, null, recording };

// How the next waveOutOpen on WAVE_MAPPER is served. The default is `sdl`, which fails with
// MMSYSERR_NODRIVER where SDL finds no audio device (or ZANTHOPIA_NO_AUDIO is set).
void useDefaultDevice();
// Makes WAVE_MAPPER fail as a machine without audio does (tests, headless runs).
void disableAudioDevice();
// The recording device, writing 16-bit PCM to wavPath. False (with a reason) when the file cannot
// be created; the file is created here and completed by finishRecording.
bool useRecordingDevice(const char* wavPath, const char** error = nullptr);
// The recording device, handing what it plays to `sink` instead of a file: in order, on the mixer
// thread or the caller of waveOutReset, never two calls at once. finishRecording ends it.
using recordingSink = void (*)(void* context, const std::uint8_t* bytes, std::size_t size);
void useRecordingSink(recordingSink sink, void* context);
// Completes and closes the WAV of the recording device (after the device was closed, or it is
// closed here). Returns false when writing failed.
bool finishRecording();
// Bytes the recording device has written so far (excluding the WAV header).
std::uint64_t recordedBytes();

// The null device, opened directly: what the music falls back to when WAVE_MAPPER fails.
MMRESULT openNullDevice(HWAVEOUT* device, const WAVEFORMATEX* format);
deviceKind kindOf(HWAVEOUT device);
// Keeps the sound library's configuration errors off the terminal on a machine without a sound
// card, as opening the default device does; for a program that opens SDL audio itself.
void quietSoundLibrary();
} // namespace winmm
