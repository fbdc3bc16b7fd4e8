// What the capture asks of the platform stand-ins beyond the show's own calls.
#pragma once

#include <string>

class device;
struct capturedFrame;

// The next device is an off-screen one of this size (no visible window, no dialog).
void useOffscreenDevice(int width, int height);
// The music goes to the recording device, which plays in virtual time and writes a WAV; false
// with a reason when the file cannot be made.
bool selectRecordingAudio(const std::string& wavPath, std::string& error);
// The music goes to the null device: the same timing, nothing heard or written.
void useSilentAudio();
// Flushes and closes the WAV (the song has been destroyed by then).
void finishRecordingAudio();
// The back buffer of the frame just presented.
bool readBackBuffer(device* d, capturedFrame& frame);
// Returns when the mixer thread has caught up with the audio device's position at the current
// virtual time, so the next frame reads a settled song position.
void settleMixer();
