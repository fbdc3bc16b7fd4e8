// The state that shapes a generated fixed-function program (its key), and the state that the
// fixed-function lighting reads at draw time. Shared by the device, the program generator and the
// lighting code (ff_lighting.*).
#pragma once

#include "d3d9/d3d9.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace d3d9gl {

constexpr int maxStages = 8;
constexpr int maxLights = 8;

// Attribute locations of the fixed-function vertex inputs.
enum ffAttribute : int {
    attrPosition = 0, // vec4: xyz 1, or pre-transformed x y z rhw
    attrNormal = 1,
    attrDiffuse = 2,
    attrSpecular = 3,
    attrTexCoord0 = 4, // ..attrTexCoord0 + 7
    attrPointSize = 12,
    attrCount = 13,
};

struct ffStageKey {
    std::uint8_t colorOp, colorArg0, colorArg1, colorArg2; // D3DTEXTUREOP / D3DTA_* (with modifiers)
    std::uint8_t alphaOp, alphaArg0, alphaArg1, alphaArg2;
    std::uint8_t resultTemp;   // D3DTSS_RESULTARG is D3DTA_TEMP
    std::uint8_t textureBound; // a texture is set on the stage
};

// Plain bytes, zero-filled before use, so it can be hashed and compared as memory.
struct ffKey {
    // Vertex part
    std::uint8_t pretransformed; // XYZRHW / POSITIONT input
    std::uint8_t hasNormal, hasDiffuse, hasSpecular, hasPointSize;
    std::uint8_t texCoordSets;            // sets present in the input
    std::uint8_t texCoordSize[maxStages]; // floats per set in the input (1..4)
    std::uint8_t lighting, specularEnable, normalizeNormals, localViewer, colorVertex;
    std::uint8_t lightMask;            // enabled lights, bit i = light i
    std::uint8_t lightType[maxLights]; // D3DLIGHTTYPE of each enabled light
    std::uint8_t diffuseSource, specularSource, ambientSource, emissiveSource; // D3DMATERIALCOLORSOURCE
    std::uint8_t texCoordIndex[maxStages];  // coordinate set that stage i reads (output zt_tex<i>)
    std::uint8_t transformCount[maxStages]; // D3DTTFF_COUNTn of stage i (0: no texture transform)
    std::uint8_t bgraInputs[2];             // bit i of attribute location i: a D3DCOLOR (B, G, R, A bytes)
    std::uint8_t points;                    // drawing a point list
    std::uint8_t pointSprite, pointScale;   // render states, only while drawing points
    // Pixel part
    std::uint8_t stageCount; // stages before the first disabled (or texture-less) one
    ffStageKey stages[maxStages];
    std::uint8_t alphaTest;    // D3DCMPFUNC when ALPHATESTENABLE, else 0
    std::uint8_t specularAdd;  // SPECULARENABLE: add the specular colour after the stages
    std::uint8_t spriteCoords; // point sprites: every stage samples at gl_PointCoord
    std::uint8_t padding[2];

    void clear() { std::memset(this, 0, sizeof *this); }
    bool readsBgra(int location) const { return bgraInputs[location / 8] >> (location % 8) & 1; }
    void clearVertexPart() { std::memset(this, 0, offsetof(ffKey, stageCount)); }
    void clearPixelPart() {
        std::memset(reinterpret_cast<char*>(this) + offsetof(ffKey, stageCount), 0,
                    sizeof *this - offsetof(ffKey, stageCount));
    }
};

// What the lighting and point-size code reads when a program is used (uploaded by ff_lighting).
struct ffLightingState {
    D3DLIGHT9 lights[maxLights]; // as set, in world space
    D3DMATERIAL9 material;
    D3DCOLOR ambient;      // D3DRS_AMBIENT
    D3DMATRIX world, view; // the current transforms
    float pointSize, pointSizeMin, pointSizeMax, pointScaleA, pointScaleB, pointScaleC;
    float viewportHeight;   // pixels
    std::uint64_t revision; // changes whenever anything above changes
};

} // namespace d3d9gl
