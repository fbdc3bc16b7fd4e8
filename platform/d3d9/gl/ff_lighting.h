// The lighting and point-size parts of the generated fixed-function vertex program.
//
// Index
//   [SECTION] Code      GLSL emitted into the fixed-function vertex program, shaped by the key
//   [SECTION] Uniforms  where the lighting state goes, and its upload before a draw
//
// Direct3D 9 per-vertex lighting, computed in view space (the eye at the origin, looking down +z):
//   for each enabled light, with L the unit vector to the light and d its distance:
//     att  = 1 / (a0 + a1 d + a2 d^2) for point and spot lights, 1 for directional ones;
//            0 beyond Range (point and spot)
//     spot = 1 inside Theta, 0 outside Phi, ((rho - cos(Phi/2)) / (cos(Theta/2) - cos(Phi/2)))^Falloff
//     between ambient  += att spot La diffuse  += att spot Ld (N . L)                  when N . L > 0
//     specular += att spot Ls (N . H)^Power            when N . L > 0 and N . H > 0,
//                 H = normalize(L + V), V = normalize(-P) (local viewer) or (0, 0, -1)
//   colour0 = clamp(Ce + Ca (Ga + ambient) + Cd diffuse), alpha = Cd alpha
//   colour1 = clamp(Cs specular) when SPECULARENABLE, else 0
// with Cd, Ca, Cs, Ce the material colours or the vertex colours their *MATERIALSOURCE states
// name (COLOR1 the diffuse, COLOR2 the specular vertex colour; the material when the vertex lacks
// it or COLORVERTEX is off) and Ga the AMBIENT render state.
//
// Point size (points only): the vertex's PSIZE or POINTSIZE; with POINTSCALEENABLE (and untransformed
// vertices) times viewport height x sqrt(1 / (A + B De + C De^2)), De the eye-space distance;
// then clamped to POINTSIZE_MIN..POINTSIZE_MAX.
#pragma once

#include <cstdint>
#include <string>

#include "d3d9/gl/ffkey.h"

namespace d3d9gl {

// [SECTION] Code ------------------------------------------------------------------------------

// Appends uniform declarations and the body that assigns zt_color0 and zt_color1. The body runs in
// the vertex main with vec3 zt_viewPosition, vec3 zt_viewNormal (normalised when NORMALIZENORMALS),
// vec4 zt_inDiffuse and vec4 zt_inSpecular (the vertex colours or their defaults) in scope.
void emitLighting(const ffKey& key, std::string& declarations, std::string& body);

// Appends the body that assigns gl_PointSize when the key draws points (nothing otherwise).
// zt_viewPosition and, when key.hasPointSize, float zt_inPointSize are in scope.
void emitPointSize(const ffKey& key, std::string& declarations, std::string& body);

// [SECTION] Uniforms --------------------------------------------------------------------------

enum ffLightingUniform : int {
    uLightPosition,    // vec4[8], view space
    uLightDirection,   // vec4[8], view space, unit vector towards the light
    uLightDiffuse,     // vec4[8]
    uLightSpecular,    // vec4[8]
    uLightAmbient,     // vec4[8]
    uLightAttenuation, // vec4[8]: a0, a1, a2, range
    uLightSpot,        // vec4[8]: cos(Theta/2), cos(Phi/2), Falloff
    uMaterialDiffuse,
    uMaterialAmbient,
    uMaterialSpecular,
    uMaterialEmissive,
    uLightingGlobal, // global ambient (rgb), material power (w)
    uPointSize,      // size, min, max, viewport height
    uPointScale,     // A, B, C
    uniformCount,
};

struct ffLightingUniforms {
    int location[64];                       // by ffLightingUniform; -1 where the program has none
    mutable std::uint64_t uploaded = ~0ull; // revision of the state last uploaded into this program
};

// Finds the uniforms in a linked program made with emitLighting / emitPointSize.
void locateLighting(unsigned program, const ffKey& key, ffLightingUniforms& uniforms);

// Uploads what changed since the last upload into this program; the program must be in use.
void uploadLighting(const ffLightingUniforms& uniforms, const ffKey& key, const ffLightingState& state);

} // namespace d3d9gl
