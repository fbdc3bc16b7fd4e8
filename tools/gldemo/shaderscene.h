// The demo's second group of objects: a textured sphere lit by the fixed-function pipeline (two
// green point lights with specular, as the blob scene sets them), a sphere drawn with the scene
// vertex and pixel programs (textured rim glow), and an additive field of scaled point sprites.
#pragma once

#include "d3d9/d3d9.h"

class shaderScene {
  public:
    // Creates the buffers, programs and sprite texture; false (with `error` naming the call) on failure.
    bool create(IDirect3DDevice9* device);
    // Draws inside an open scene with the view and projection given; leaves fixed function on,
    // lighting and blending off, depth writes on, no culling and the FVF XYZ | NORMAL | TEX1.
    void draw(IDirect3DDevice9* device, float t, const D3DMATRIX& view, const D3DMATRIX& projection,
              IDirect3DBaseTexture9* texture, const float camera[4]);
    void release();
    const char* error = "";

  private:
    IDirect3DVertexBuffer9* sphere = nullptr;
    IDirect3DIndexBuffer9* sphereIndices = nullptr;
    IDirect3DVertexBuffer9* points = nullptr;
    IDirect3DTexture9* spriteTexture = nullptr;
    IDirect3DVertexShader9* vertexProgram = nullptr;
    IDirect3DPixelShader9* pixelProgram = nullptr;
    IDirect3DVertexDeclaration9* declaration = nullptr;
    UINT sphereVertices = 0, sphereTriangles = 0;
};
