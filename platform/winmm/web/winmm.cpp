// waveOut in the browser: the default device plays the looping buffer through Web Audio (an
// AudioWorklet fed with blocks by messages, or a ScriptProcessor where worklets are not offered),
// without shared memory, so any static host can serve the page. The position is what is heard:
// the frames the audio graph has taken, advanced by the context's clock and less its output
// latency. The null device is clocked by the time source as natively; there are no files to
// record into.
#include "winmm/winmm.h"
#include "winmm/bufferplayback.h"
#include "winmm/devicechoice.h"
#include "winmm/pcmformat.h"

#include <emscripten.h>

#include <algorithm>
#include <new>

using winmm::deviceKind;

struct waveOutDevice : winmm::bufferPlayback {};

// clang-format off
// The page's audio: one context, made (or resumed) by the first user gesture, as browsers require.
EM_JS(void, webAudioInstall, (), {
    if (globalThis.ztAudio) return;
    const workletSource = `
class ztFeed extends AudioWorkletProcessor {
    constructor() {
        super();
        this.queue = []; this.offset = 0; this.played = 0; this.reported = 0; this.starved = 0;
        this.port.onmessage = (e) => {
            if (e.data === "reset") { this.queue = []; this.offset = 0; this.played = 0; this.starved = 0; }
            else this.queue.push(e.data);
        };
    }
    process(inputs, outputs) {
        const left = outputs[0][0], right = outputs[0][1] || outputs[0][0];
        const n = left.length;
        let i = 0;
        while (i < n && this.queue.length) {
            const block = this.queue[0], frames = block.length >> 1;
            const take = Math.min(frames - this.offset, n - i);
            for (let k = 0; k < take; ++k) {
                left[i + k] = block[2 * (this.offset + k)];
                right[i + k] = block[2 * (this.offset + k) + 1];
            }
            i += take; this.offset += take; this.played += take;
            if (this.offset >= frames) { this.queue.shift(); this.offset = 0; }
        }
        if (i < n && this.played > 0) this.starved += n - i; // music ran out: a gap is heard
        for (; i < n; ++i) { left[i] = 0; right[i] = 0; }
        if (currentFrame + n - this.reported >= 1024) {
            this.reported = currentFrame + n;
            this.port.postMessage({played: this.played, frame: currentFrame + n, starved: this.starved});
        }
        return true;
    }
}
registerProcessor("zt-feed", ztFeed);`;
    const audio = {
        context: null, node: null, analyser: null, ready: false,
        rate: 44100, ring: 0, ringBytes: 0, looping: false, playing: false,
        sent: 0,            // stream frames handed to the graph
        base: 0,            // the stream frame the graph began at (see clocked)
        played: 0, playedAt: 0, // frames the graph had taken since base, at context frame playedAt
        clocked: true,      // until the graph first runs, the position follows the page's clock
        startedAt: 0,       // performance.now() at start
        starved: 0,         // frames of silence the graph played because the music ran out
        heard: 0,           // the last position reported, never moving back
        lead: 0.75,         // seconds of music kept queued ahead of the graph
        fallbackQueue: [], fallbackOffset: 0,
        unlock() {
            try {
                if (!audio.context) {
                    const Context = globalThis.AudioContext || globalThis.webkitAudioContext;
                    if (!Context) return;
                    audio.context = new Context({sampleRate: audio.rate, latencyHint: "playback"});
                    audio.analyser = audio.context.createAnalyser();
                    audio.analyser.fftSize = 2048;
                    audio.volume = audio.context.createGain();
                    audio.volume.gain.value = audio.mutedByVisitor ? 0 : 1;
                    audio.analyser.connect(audio.volume);
                    audio.volume.connect(audio.context.destination);
                    audio.connect();
                }
                if (audio.context.state !== "running") audio.context.resume();
            } catch (e) { audio.context = null; }
        },
        connect() {
            const ctx = audio.context;
            const useProcessor = () => {
                const node = ctx.createScriptProcessor(4096, 0, 2);
                node.onaudioprocess = (e) => {
                    const left = e.outputBuffer.getChannelData(0), right = e.outputBuffer.getChannelData(1);
                    const n = left.length;
                    let i = 0;
                    while (i < n && audio.fallbackQueue.length) {
                        const block = audio.fallbackQueue[0], frames = block.length >> 1;
                        const take = Math.min(frames - audio.fallbackOffset, n - i);
                        for (let k = 0; k < take; ++k) {
                            left[i + k] = block[2 * (audio.fallbackOffset + k)];
                            right[i + k] = block[2 * (audio.fallbackOffset + k) + 1];
                        }
                        i += take; audio.fallbackOffset += take; audio.played += take;
                        if (audio.fallbackOffset >= frames) { audio.fallbackQueue.shift(); audio.fallbackOffset = 0; }
                    }
                    if (i < n && audio.played > 0) audio.starved += n - i;
                    for (; i < n; ++i) { left[i] = 0; right[i] = 0; }
                    audio.playedAt = Math.round(e.playbackTime * ctx.sampleRate) + n;
                    audio.taken();
                };
                node.connect(audio.analyser);
                audio.node = node; audio.ready = true;
            };
            if (!ctx.audioWorklet) { useProcessor(); return; }
            const url = URL.createObjectURL(new Blob([workletSource], {type: "application/javascript"}));
            ctx.audioWorklet.addModule(url).then(() => {
                const node = new AudioWorkletNode(ctx, "zt-feed", {numberOfInputs: 0, outputChannelCount: [2]});
                node.port.onmessage = (e) => {
                    audio.played = e.data.played; audio.playedAt = e.data.frame; audio.starved = e.data.starved;
                    audio.taken();
                };
                node.connect(audio.analyser);
                audio.node = node; audio.ready = true;
                audio.pump();
            }, useProcessor);
        },
        // The graph took music: the queue is filled again, and a show held in a hidden page runs
        // its mixer (timers, which the pump otherwise runs on, are slowed down there).
        onTaken: null,
        taken() {
            audio.pump();
            if (audio.onTaken) audio.onTaken();
        },
        post(block) {
            if (audio.node.port) audio.node.port.postMessage(block, [block.buffer]);
            else audio.fallbackQueue.push(block);
        },
        reset() {
            audio.playing = false; audio.sent = 0; audio.played = 0; audio.playedAt = 0; audio.heard = 0;
            audio.base = 0; audio.clocked = true;
            audio.starved = 0; audio.marks = [];
            audio.fallbackQueue = []; audio.fallbackOffset = 0;
            if (audio.node && audio.node.port) audio.node.port.postMessage("reset");
        },
        start(ring, bytes, looping) {
            audio.reset();
            audio.ring = ring; audio.ringBytes = bytes; audio.looping = looping; audio.playing = true;
            audio.startFrame = audio.context ? Math.round(audio.context.currentTime * audio.context.sampleRate) : 0;
            audio.startedAt = performance.now();
            audio.pump();
        },
        // Queues the ring's next frames up to `lead` seconds ahead of what the graph has taken.
        pump() {
            audio.watch();
            if (!audio.playing || !audio.ready || !audio.context || audio.context.state !== "running") return;
            const ringFrames = audio.ringBytes >> 2;
            if (audio.clocked) {
                // The sound starts late (a browser that waited for a gesture): from where the
                // clock got to, which the mixer has kept mixing.
                audio.clocked = false;
                audio.base = audio.sent = audio.heard;
                audio.startFrame = Math.round(audio.context.currentTime * audio.rate) - audio.heard;
            }
            const want = audio.base + audio.played + Math.round(audio.lead * audio.rate);
            while (audio.sent < want && (audio.looping || audio.sent < ringFrames)) {
                const at = audio.sent % ringFrames;
                const frames = Math.min(want - audio.sent, ringFrames - at, 4096);
                audio.mark(audio.sent, audio.sent + frames);
                const block = new Float32Array(frames * 2);
                const first = (audio.ring >> 1) + at * 2;
                for (let k = 0; k < frames * 2; ++k) block[k] = HEAP16[first + k] / 32768;
                audio.post(block);
                audio.sent += frames;
            }
        },
        // A fingerprint of the music handed over at every twentieth of the ring (about a second),
        // the last 120 of them: music mixed afresh differs from what the ring held one loop earlier.
        marks: [],
        mark(from, to) {
            const ringFrames = audio.ringBytes >> 2, step = Math.max(1, Math.floor(ringFrames / 20));
            for (let m = Math.ceil(from / step) * step; m < to; m += step) {
                let hash = 2166136261;
                for (let k = 0; k < 2048; ++k) {
                    const at = (m + (k >> 1)) % ringFrames;
                    hash = Math.imul(hash ^ (HEAP16[(audio.ring >> 1) + at * 2 + (k & 1)] & 0xffff), 16777619);
                }
                audio.marks.push([m, hash >>> 0]);
                if (audio.marks.length > 120) audio.marks.shift();
            }
        },
        // Frames heard since start: taken by the graph, moved on by the clock, less the output
        // latency. Until the graph first runs, the page's clock moves it on, as the null device's
        // does: a show whose sound never starts plays through silently.
        position() {
            audio.pump();
            const ctx = audio.context;
            if (audio.playing && audio.clocked) {
                audio.heard = Math.max(audio.heard, Math.floor((performance.now() - audio.startedAt) / 1000 * audio.rate));
                return audio.heard;
            }
            if (!audio.playing || !ctx || !audio.ready || audio.playedAt === 0) return audio.heard;
            const now = ctx.currentTime * ctx.sampleRate;
            let taken = audio.base + audio.played + Math.max(0, Math.min(now - audio.playedAt, 8192));
            taken = Math.min(taken, audio.sent);
            const latency = (ctx.outputLatency || ctx.baseLatency || 0) * ctx.sampleRate;
            audio.heard = Math.max(audio.heard, Math.floor(taken - latency));
            return audio.heard;
        },
        // The visitor's mute (M): the gain goes to 0, the graph and its clock run on.
        mutedByVisitor: false, volume: null,
        toggleMute() {
            audio.mutedByVisitor = !audio.mutedByVisitor;
            if (audio.volume) audio.volume.gain.value = audio.mutedByVisitor ? 0 : 1;
            return audio.mutedByVisitor;
        },
        // The page offers "click to resume sound" while the show plays without it.
        silentShown: false,
        watch() {
            const silent = audio.playing && !(audio.context && audio.context.state === "running");
            if (silent !== audio.silentShown && globalThis.ztPage && ztPage.soundSuspended) ztPage.soundSuspended(silent);
            audio.silentShown = silent;
        },
        // For tests of the page: the state of the graph and the loudness of what reaches the output.
        probe() {
            const result = {state: audio.context ? audio.context.state : "none", heard: audio.heard,
                            sent: audio.sent, starved: audio.starved, rms: 0,
                            ringFrames: audio.ringBytes >> 2, marks: audio.marks.slice()};
            if (audio.analyser) {
                const samples = new Float32Array(audio.analyser.fftSize);
                audio.analyser.getFloatTimeDomainData(samples);
                let sum = 0;
                for (const s of samples) sum += s * s;
                result.rms = Math.sqrt(sum / samples.length);
            }
            return result;
        },
    };
    globalThis.ztAudio = audio;
    for (const type of ["pointerdown", "keydown", "click"])
        document.addEventListener(type, audio.unlock, {capture: true});
    setInterval(audio.pump, 20); // keeps the queue filled while the show waits between frames
});

EM_JS(int, webAudioAvailable, (), {
    ztAudio.unlock();
    return ztAudio.context ? 1 : 0;
});
EM_JS(void, webAudioStart, (const void* ring, unsigned bytes, int looping), {
    ztAudio.unlock();
    ztAudio.start(ring, bytes, looping != 0);
});
EM_JS(double, webAudioPosition, (), {
    return ztAudio.position();
});
EM_JS(void, webAudioStop, (), {
    ztAudio.reset();
});
// clang-format on

namespace {

// The page's audio is set up before main, so the click that starts the show can unlock it.
struct installer {
    installer() { webAudioInstall(); }
} install;

// The graph plays 16-bit stereo at 44,100 Hz, the show's format.
bool webFormat(const WAVEFORMATEX* f) {
    return f->nChannels == 2 && f->nSamplesPerSec == 44100;
}

} // namespace

MMRESULT winmm::openDevice(HWAVEOUT* device, deviceKind kind, const WAVEFORMATEX* format) {
    if (!device) return MMSYSERR_INVALPARAM;
    *device = nullptr;
    if (!winmm::validPcmFormat(format)) return WAVERR_BADFORMAT;
    if (kind == deviceKind::recording) return MMSYSERR_ERROR;
    if (kind == deviceKind::sdl && (!webAudioAvailable() || !webFormat(format))) return MMSYSERR_NODRIVER;
    auto* d = new (std::nothrow) waveOutDevice;
    if (!d) return MMSYSERR_NOMEM;
    d->kind = kind;
    d->format = *format;
    *device = d;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT d, WAVEHDR* header, UINT headerSize) {
    if (!d) return MMSYSERR_INVALHANDLE;
    if (!header || headerSize < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    d->data = reinterpret_cast<const std::uint8_t*>(header->lpData);
    d->length = header->dwBufferLength - header->dwBufferLength % d->format.nBlockAlign;
    d->looping =
        (header->dwFlags & WHDR_BEGINLOOP) && (header->dwFlags & WHDR_ENDLOOP) && header->dwLoops != 0;
    d->startNs = kernel::nowNanoseconds();
    d->playing = true;
    header->dwFlags |= WHDR_INQUEUE;
    header->dwFlags &= ~WHDR_DONE;
    header->lpNext = reinterpret_cast<WAVEHDR*>(d);
    if (d->kind == deviceKind::sdl) webAudioStart(d->data, d->length, d->looping ? 1 : 0);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetPosition(HWAVEOUT d, MMTIME* time, UINT timeSize) {
    if (!d) return MMSYSERR_INVALHANDLE;
    if (!time || timeSize < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
    std::uint64_t bytes = 0;
    if (d->kind == deviceKind::sdl) {
        if (d->playing) bytes = static_cast<std::uint64_t>(webAudioPosition()) * d->format.nBlockAlign;
        if (!d->looping) bytes = std::min<std::uint64_t>(bytes, d->length);
    } else {
        bytes = winmm::clockedBytes(*d);
    }
    time->wType = TIME_BYTES;
    time->u.cb = static_cast<DWORD>(bytes);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT d) {
    if (!d) return MMSYSERR_INVALHANDLE;
    if (d->kind == deviceKind::sdl) webAudioStop();
    d->playing = false;
    d->data = nullptr;
    d->length = 0;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT d) {
    if (!d) return MMSYSERR_INVALHANDLE;
    waveOutReset(d);
    delete d;
    return MMSYSERR_NOERROR;
}

namespace winmm {

bool useRecordingDevice(const char*, const char** error) {
    if (error) *error = "the browser build records no files";
    return false;
}

bool finishRecording() {
    return false;
}

std::uint64_t recordedBytes() {
    return 0;
}

deviceKind kindOf(HWAVEOUT device) {
    return device ? device->kind : deviceKind::null;
}

} // namespace winmm
