// Screen composites: the overlay state, the four-way mirror and the zoom feedback.
//
// Render targets are addressed by their slot number; slot 0 is the back buffer. drawMirrored and
// zoomFeedback open and close their own scenes; resetOverlayState only sets states.
#pragma once

class device;
class screenQuads;

// Flat overlays (text and quads): stage defaults, identity texture transforms, no texture, no
// culling, no lighting, no depth test, no shaders.
void resetOverlayState(device* d);

// The top-left quarter of the source target, mirrored about both screen axes, onto destination.
void drawMirrored(device* d, screenQuads* quads, int source, int destination, float width, float height);

// The radial zoom-and-twist blur: bounces the picture between two targets with the two-texture
// warped quad, then puts the result onto destination.
class feedbackEffect {
  public:
    feedbackEffect(device* d, screenQuads* quads) : d(d), quads(quads) {}

    void zoomFeedback(int first, int destination, int second, float centreX, float centreY, int passes,
                      float zoom, float blendLimit, float angle);

  private:
    device* d;          // not owned
    screenQuads* quads; // not owned
};
