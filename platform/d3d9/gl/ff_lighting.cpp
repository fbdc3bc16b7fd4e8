/*
 * Writes the GLSL that lights vertices and sizes points in the generated fixed-function vertex
 * program, and feeds that code its uniforms. When a program is generated, the key decides which
 * lights and terms appear in the text. After linking, the uniforms are looked up by name, and
 * before a draw their values are sent if the state's revision has changed. The emitted
 * declarations, the name table and the upload must therefore agree on names, order and array
 * sizes. Lights arrive in world space and are moved to view space during the upload.
 */
#include "d3d9/gl/ff_lighting.h"
#include "d3d9/gl/gl_api.h"

#include <cmath>
#include <cstdio>

namespace d3d9gl {

namespace {

// Each piece must stay below 512 characters, as snprintf cuts off the rest.
std::string format(const char* fmt, auto... args) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    return buffer;
}

// The colour a *MATERIALSOURCE state names, falling back to the material when the vertex lacks it.
std::string materialSource(const ffKey& key, std::uint8_t source, const char* material) {
    // Returns a GLSL name, to which the caller adds .rgb or .a.
    if (key.colorVertex && source == D3DMCS_COLOR1 && key.hasDiffuse) return "zt_inDiffuse";
    if (key.colorVertex && source == D3DMCS_COLOR2 && key.hasSpecular) return "zt_inSpecular";
    return material;
}

// In the order of ffLightingUniform, because locateLighting pairs the two by index, and spelled as
// in the emitted declarations.
const char* const uniformNames[uniformCount] = {
    "zt_lightPosition",   "zt_lightDirection",   "zt_lightDiffuse",     "zt_lightSpecular",
    "zt_lightAmbient",    "zt_lightAttenuation", "zt_lightSpot",        "zt_materialDiffuse",
    "zt_materialAmbient", "zt_materialSpecular", "zt_materialEmissive", "zt_lightingGlobal",
    "zt_pointSize",       "zt_pointScale",
};

} // namespace

// Unrolls the lights into one block each, so the shader never tests a light's type or whether it
// is on; changing either needs a program for another key.
void emitLighting(const ffKey& key, std::string& declarations, std::string& body) {
    if (!key.lighting) {
        body += "    zt_color0 = zt_inDiffuse;\n    zt_color1 = zt_inSpecular;\n";
        return;
    }
    // Declared at full size even when few lights are on, so light i keeps index i and whole arrays
    // can be uploaded.
    declarations += format("uniform vec4 zt_lightPosition[%d], zt_lightDirection[%d], zt_lightDiffuse[%d],\n"
                           "    zt_lightSpecular[%d], zt_lightAmbient[%d], zt_lightAttenuation[%d], "
                           "zt_lightSpot[%d];\n",
                           maxLights, maxLights, maxLights, maxLights, maxLights, maxLights, maxLights);
    declarations +=
        "uniform vec4 zt_materialDiffuse, zt_materialAmbient, zt_materialSpecular, zt_materialEmissive;\n"
        "uniform vec4 zt_lightingGlobal; // global ambient, material power\n";
    const bool specular = key.specularEnable != 0;
    std::string cd = materialSource(key, key.diffuseSource, "zt_materialDiffuse");
    std::string ca = materialSource(key, key.ambientSource, "zt_materialAmbient");
    std::string cs = materialSource(key, key.specularSource, "zt_materialSpecular");
    std::string ce = materialSource(key, key.emissiveSource, "zt_materialEmissive");

    // The outer braces keep N, V and the sums local, as more code is appended to the same main.
    body += "    {\n"
            "        vec3 N = zt_viewNormal;\n";
    // D3D9 rule: with LOCALVIEWER off the viewer is taken straight down the view axis.
    body += key.localViewer ? "        vec3 V = normalize(-zt_viewPosition);\n"
                            : "        vec3 V = vec3(0.0, 0.0, -1.0);\n";
    body += "        vec3 ambient = vec3(0.0), diffuse = vec3(0.0), specular = vec3(0.0);\n";
    for (int i = 0; i < maxLights; ++i) {
        // A mask of 5 (binary 101) emits lights 0 and 2.
        if (!(key.lightMask >> i & 1)) continue;
        const int type = key.lightType[i];
        body += format("        { // light %d\n", i);
        // The bare brace at the end matches the range test of the other branch, so the same
        // closing text fits both.
        if (type == D3DLIGHT_DIRECTIONAL) {
            body += format("            vec3 L = zt_lightDirection[%d].xyz;\n"
                           "            float att = 1.0;\n"
                           "            {\n",
                           i);
        } else {
            // With a = (1, 0, 0.01) and d = 10, att is 1 / (1 + 0 + 1) = 0.5.
            body += format("            vec3 toLight = zt_lightPosition[%d].xyz - zt_viewPosition;\n"
                           "            float d = length(toLight);\n"
                           "            vec4 a = zt_lightAttenuation[%d];\n"
                           "            if (d <= a.w) {\n"
                           "            vec3 L = toLight / d;\n"
                           "            float att = 1.0 / (a.x + a.y * d + a.z * d * d);\n",
                           i, i);
            // Both vectors point towards the light, so rho is the cosine of the angle off the
            // spot's axis. With Theta 60 and Phi 90 degrees, s.x is 0.866 and s.y 0.707; a rho of
            // 0.8 gives about 0.58 at Falloff 1. Equal angles never reach the division, because
            // one of the two tests holds first.
            if (type == D3DLIGHT_SPOT)
                body += format("            vec4 s = zt_lightSpot[%d];\n"
                               "            float rho = dot(zt_lightDirection[%d].xyz, L);\n"
                               "            att *= rho > s.x ? 1.0 : rho <= s.y ? 0.0 : pow((rho - s.y) / "
                               "(s.x - s.y), s.z);\n",
                               i, i);
        }
        // Ambient is added before the facing test, so surfaces turned away still receive it.
        body += format("            ambient += att * zt_lightAmbient[%d].rgb;\n"
                       "            float nl = dot(N, L);\n"
                       "            if (nl > 0.0) {\n"
                       "                diffuse += att * nl * zt_lightDiffuse[%d].rgb;\n",
                       i, i);
        // The nh test also keeps pow from getting a negative base, for which GLSL defines no
        // result.
        if (specular)
            body += format("                float nh = dot(N, normalize(L + V));\n"
                           "                if (nh > 0.0) specular += att * pow(nh, zt_lightingGlobal.w) * "
                           "zt_lightSpecular[%d].rgb;\n",
                           i);
        // Closes the facing test, the range block and the light's own block.
        body += "            }\n            }\n        }\n";
    }
    // With no light enabled the sums are zero, leaving emissive plus ambient times the global
    // ambient.
    body += "        zt_color0 = vec4(clamp(" + ce + ".rgb + " + ca +
            ".rgb * (zt_lightingGlobal.rgb + ambient) + " + cd + ".rgb * diffuse, 0.0, 1.0), clamp(" + cd +
            ".a, 0.0, 1.0));\n";
    // Both branches write zt_color1, because the pixel part reads it in any case.
    if (specular)
        body += "        zt_color1 = vec4(clamp(" + cs + ".rgb * specular, 0.0, 1.0), clamp(" + cs +
                ".a, 0.0, 1.0));\n";
    else
        body += "        zt_color1 = vec4(0.0);\n";
    body += "    }\n";
}

void emitPointSize(const ffKey& key, std::string& declarations, std::string& body) {
    if (!key.points) return;
    declarations += "uniform vec4 zt_pointSize;  // size, min, max, viewport height\n"
                    "uniform vec4 zt_pointScale; // A, B, C\n";
    body += key.hasPointSize ? "    float size = zt_inPointSize;\n" : "    float size = zt_pointSize.x;\n";
    // Pre-transformed vertices have no view position to measure from. With size 2, viewport height
    // 600, C = 1, A = B = 0 and a distance of 100, the result is 2 * 600 * 0.01 = 12 pixels.
    if (key.pointScale && !key.pretransformed)
        body += "    {\n"
                "        float de = length(zt_viewPosition);\n"
                "        size *= zt_pointSize.w * sqrt(1.0 / (zt_pointScale.x + zt_pointScale.y * de + "
                "zt_pointScale.z * de * de));\n"
                "    }\n";
    // Clamped last, so the limits hold for the scaled size as well.
    body += "    gl_PointSize = clamp(size, zt_pointSize.y, zt_pointSize.z);\n";
}

void locateLighting(unsigned program, const ffKey&, ffLightingUniforms& uniforms) {
    for (int& l : uniforms.location)
        l = -1;
    // GL answers -1 for a name the linked program doesn't use, and uploadLighting skips those.
    for (int u = 0; u < uniformCount; ++u)
        uniforms.location[u] = glGetUniformLocation(program, uniformNames[u]);
    // Forces an upload on first use, since it differs from the revisions in use.
    uniforms.uploaded = ~0ull;
}

namespace {

// Row vector times matrix, as Direct3D transforms.
void transformPoint(const D3DMATRIX& m, const D3DVECTOR& p, float out[3]) {
    // The fourth row is the translation: (0, 0, 5) there moves (1, 2, 3) to (1, 2, 8) under an
    // otherwise identity matrix.
    for (int c = 0; c < 3; ++c)
        out[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + m.m[3][c];
}

// Leaves out the translation, which must not turn a direction.
void transformDirection(const D3DMATRIX& m, const D3DVECTOR& d, float out[3]) {
    for (int c = 0; c < 3; ++c)
        out[c] = d.x * m.m[0][c] + d.y * m.m[1][c] + d.z * m.m[2][c];
}

void colour4(float* out, const D3DCOLORVALUE& c) {
    out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = c.a;
}

} // namespace

void uploadLighting(const ffLightingUniforms& uniforms, const ffKey& key, const ffLightingState& state) {
    // GL keeps uniform values per program, so each program remembers its own revision, and
    // switching between programs sends nothing again while the state stays the same.
    if (uniforms.uploaded == state.revision) return;
    uniforms.uploaded = state.revision;
    const int* at = uniforms.location;
    if (key.lighting) {
        // Zero-filled, so disabled lights upload zeros; the emitted code doesn't read them.
        float position[maxLights][4] = {}, direction[maxLights][4] = {}, diffuse[maxLights][4] = {},
              specular[maxLights][4] = {}, ambient[maxLights][4] = {}, attenuation[maxLights][4] = {},
              spot[maxLights][4] = {};
        for (int i = 0; i < maxLights; ++i) {
            if (!(key.lightMask >> i & 1)) continue;
            const D3DLIGHT9& l = state.lights[i];
            transformPoint(state.view, l.Position, position[i]);
            // Towards the light: the opposite of where it shines.
            float d[3];
            transformDirection(state.view, l.Direction, d);
            float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            // A zero direction stays zero instead of being divided by its length.
            for (int c = 0; c < 3 && length > 0; ++c)
                direction[i][c] = -d[c] / length;
            colour4(diffuse[i], l.Diffuse);
            colour4(specular[i], l.Specular);
            colour4(ambient[i], l.Ambient);
            attenuation[i][0] = l.Attenuation0, attenuation[i][1] = l.Attenuation1;
            attenuation[i][2] = l.Attenuation2, attenuation[i][3] = l.Range;
            // Theta and Phi are full cone angles in radians, so half of each is measured from the
            // axis.
            spot[i][0] = float(std::cos(l.Theta / 2.0)), spot[i][1] = float(std::cos(l.Phi / 2.0));
            spot[i][2] = l.Falloff;
        }
        // Must follow the enum from uLightPosition to uLightSpot, as the loop indexes it by the
        // difference.
        const float* arrays[] = {&position[0][0], &direction[0][0],   &diffuse[0][0], &specular[0][0],
                                 &ambient[0][0],  &attenuation[0][0], &spot[0][0]};
        for (int u = uLightPosition; u <= uLightSpot; ++u)
            if (at[u] >= 0) glUniform4fv(at[u], maxLights, arrays[u - uLightPosition]);
    }
    float c[4];
    const D3DMATERIAL9& m = state.material;
    // The location is -1 when the program is unlit or takes this colour from the vertex.
    if (at[uMaterialDiffuse] >= 0) colour4(c, m.Diffuse), glUniform4fv(at[uMaterialDiffuse], 1, c);
    if (at[uMaterialAmbient] >= 0) colour4(c, m.Ambient), glUniform4fv(at[uMaterialAmbient], 1, c);
    if (at[uMaterialSpecular] >= 0) colour4(c, m.Specular), glUniform4fv(at[uMaterialSpecular], 1, c);
    if (at[uMaterialEmissive] >= 0) colour4(c, m.Emissive), glUniform4fv(at[uMaterialEmissive], 1, c);
    if (at[uLightingGlobal] >= 0) {
        // D3DCOLOR is 0xAARRGGBB, so 0xFF804020 gives about 0.50, 0.25 and 0.13.
        const D3DCOLOR a = state.ambient;
        glUniform4f(at[uLightingGlobal], float(a >> 16 & 0xFF) / 255.0f, float(a >> 8 & 0xFF) / 255.0f,
                    float(a & 0xFF) / 255.0f, m.Power);
    }
    // Outside the lighting test, because unlit points need their sizes too.
    if (at[uPointSize] >= 0)
        glUniform4f(at[uPointSize], state.pointSize, state.pointSizeMin, state.pointSizeMax,
                    state.viewportHeight);
    if (at[uPointScale] >= 0)
        glUniform4f(at[uPointScale], state.pointScaleA, state.pointScaleB, state.pointScaleC, 0);
}

} // namespace d3d9gl
