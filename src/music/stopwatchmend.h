// Keeps the song handle's stopwatch in step with the music being heard. Scenes follow the heard
// position, animation follows the stopwatch; whatever stops the sound for a while (a suspended or
// stalled audio clock, a stopped process) would otherwise part the two for good. The stopwatch runs
// on as it is; the mend adds a shift to it:
// - over the first second of playback it learns the offset of the stopwatch from the heard
//   position (the device's latency and the pre-mixed ring);
// - while the offset stays within 0.1 s of that, it eases the shift by at most 2 ms a second, so
//   the slow drift of the sound card's clock against the system clock never builds up;
// - once the heard position moves again after parting from the stopwatch by more, it moves the
//   shift once by the whole difference. While the heard position stands still, nothing changes.
#pragma once

class stopwatchMend {
  public:
    static constexpr double learnFrom = 0.5, learnUntil = 1.0; // stopwatch seconds the offset is learnt over
    static constexpr double band = 0.1;                        // seconds of parting that is eased, not moved
    static constexpr double easeRate = 0.002;                  // seconds of shift per second at most
    static constexpr double smoothing = 2.0;                   // seconds the measured offset is averaged over

    // The stopwatch's seconds since play and the seconds of music heard since then; returns the
    // mended seconds.
    double mended(double stopwatch, double heard);
    double shift() const { return shiftSeconds; }
    // The offset learnt over the first second; 0 until then.
    double reference() const { return learnt ? referenceOffset : 0; }

  private:
    double shiftSeconds = 0;
    bool learnt = false;
    double referenceOffset = 0, smoothedOffset = 0;
    double learnSum = 0;
    int learnCount = 0;
    bool started = false;
    double lastStopwatch = 0, lastHeard = 0, heardBase = 0;
};
