// The scene vertex and pixel programs attached to a vertex buffer (none on adapters without
// vertex shader 2.0: the buffer is then drawn by the fixed-function pipeline).
#pragma once

class device;
class vertexBuffer;

void attachScenePrograms(device* d, vertexBuffer& buffer);
