// Single frames of the show in virtual time, for the page's ?at=T&size=WxH: the same frames as
// the capture's stills (60 frames per second of show time, the tick count starting at a whole
// wrap, the null audio device), drawn on the canvas at the requested size.
#pragma once

#include <optional>
#include <string>

struct stillRequest {
    double showTime = 0;
    int width = 640, height = 480;
};

// "T" seconds (0 to 3600) and "WxH" (each 16 to 4096; none keeps 640x480); false with a reason
// that names the page parameter the time came in (at=, bench=, from=).
bool parseStillRequest(const std::string& at, const std::optional<std::string>& size, stillRequest& request,
                       std::string& error, const char* parameter = "at");
// Runs the show up to the frame and leaves it on the canvas, yielding to the page now and then on
// the way (a frame an hour in takes the browser a while); false with the show's failure.
bool renderStill(const stillRequest& request, std::string& error);
