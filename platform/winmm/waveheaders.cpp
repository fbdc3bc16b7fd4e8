// The parts of waveOut that every device shares: the format check and the header flags.
#include "winmm/pcmformat.h"

namespace winmm {
bool validPcmFormat(const WAVEFORMATEX* f) {
    // The null test comes first, so a null format gives false. The block size must be 2 for mono
    // or 4 for stereo; openDevice relies on this, since waveOutWrite later takes the buffer length
    // modulo nBlockAlign, which must not be zero.
    return f && f->wFormatTag == WAVE_FORMAT_PCM && f->wBitsPerSample == 16 &&
           (f->nChannels == 1 || f->nChannels == 2) && f->nSamplesPerSec >= 1000 &&
           f->nSamplesPerSec <= 384000 && f->nBlockAlign == f->nChannels * 2;
}
} // namespace winmm

MMRESULT waveOutPrepareHeader(HWAVEOUT d, WAVEHDR* header, UINT headerSize) {
    if (!d) return MMSYSERR_INVALHANDLE;
    if (!header || headerSize < sizeof(WAVEHDR) || !header->lpData) return MMSYSERR_INVALPARAM;
    // waveOutWrite refuses a header without this flag.
    header->dwFlags |= WHDR_PREPARED;
    header->dwFlags &= ~(WHDR_DONE | WHDR_INQUEUE);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT d, WAVEHDR* header, UINT headerSize) {
    if (!d) return MMSYSERR_INVALHANDLE;
    if (!header || headerSize < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    // waveOutWrite sets WHDR_INQUEUE, so a queued header is refused here with its flags unchanged.
    if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}
