// What the capture asks of the platform stand-ins beyond the show's own calls.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

class device;
struct capturedFrame;

// The next device is an off-screen one (no visible window, no dialog).
void useOffscreenDevice();
// The back buffer of the frame just presented, into frame.pixels (its storage is reused).
bool readBackBuffer(device* d, capturedFrame& frame);
// Returns when the mixer thread has caught up with the audio device's position at the current
// virtual time: the song position is settled and the music up to now has been played.
void settleMixer();
// The music goes to the null device: the same timing, nothing heard or kept.
void useSilentAudio();

// The music as the recording device plays it, kept in memory from the start of playback until the
// capture takes it frame by frame.
class musicTap {
  public:
    musicTap();  // makes the recording device hand its music here
    ~musicTap(); // and lets it go
    // The interleaved samples from sample frame `first` (counted from the start of playback) up to
    // `end` or as far as the device has played, if less; everything before `first` is dropped, also
    // what arrives later. Returns the sample frame the next take starts at.
    std::int64_t take(std::int64_t first, std::int64_t end, std::vector<std::int16_t>& out);

  private:
    static void receive(void* context, const std::uint8_t* bytes, std::size_t size);
    std::mutex lock;
    std::deque<std::int16_t> samples; // from sample frame `start` on
    std::int64_t start = 0;           // the sample frame samples.front() belongs to
    std::int64_t skip = 0;            // samples before this one are dropped as they arrive
    void dropSkipped();
};
