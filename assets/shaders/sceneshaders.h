// The scene vertex and pixel programs (vs_2_0, ps_2_0) as Direct3D 9 token streams, assembled from
// scene_vertex.asm and scene_pixel.asm by tools/shaderasm when the program is built.
//
// Vertex constants: c0..c3 matWorldViewProj, c4..c7 matWorld, c8..c11 matNormalWorld (c8..c10
// read), c12 cameraPosition, c13 color. Pixel constants: c0 ambient; c1 = (1, 0, 0, 0.5) is
// defined inside the program; sampler s0 the stage 0 texture.
#pragma once

#include "embedded/scenePixelProgramBytes.h"
#include "embedded/sceneVertexProgramBytes.h"
#include "kernel/kernel.h"

// The streams are embedded 16-byte aligned, so they can be read as words in place.
inline const DWORD* sceneVertexProgram() {
    return reinterpret_cast<const DWORD*>(sceneVertexProgramBytes);
}
inline const DWORD* scenePixelProgram() {
    return reinterpret_cast<const DWORD*>(scenePixelProgramBytes);
}
