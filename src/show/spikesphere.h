// The displaced sphere: a rounded cube mesh spinning about all three axes, every tenth vertex
// pushed out along its rest normal by a height read from a 256 x 256 image.
#pragma once

#include <cstdint>

class device;
class mesh;
class meshGenerator;

extern mesh* spikeSphere;

void buildSpikeSphere(device* d, meshGenerator* generator);
// Sets its own view; the projection must be set. image: 256 x 256 ARGB words, rows from the top;
// the low byte of each is the height.
void drawSpikeSphere(device* d, float time, const std::uint32_t* image);
// Moves every tenth vertex of the working copy to rest position + rest normal * height * 0.03.
void displaceSpikes(mesh& sphere, const std::uint32_t* image);
