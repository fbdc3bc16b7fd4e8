// GLSL for the fixed-function pipeline, generated from a program key: the vertex part
// (transforms or pre-transformed positions, vertex colours or lighting, texture coordinates and
// their transforms, point sizes) and the pixel part (the texture stage cascade, specular add,
// alpha test). Both parts use the interface of the translated shader programs, so any vertex part
// links with any pixel part.
#include "d3d9/gl/glimpl.h"

namespace d3d9gl {

namespace {

std::string number(int i) {
    return std::to_string(i);
}

// The value of a stage argument, as a vec4 expression.
std::string argument(int stage, std::uint8_t arg) {
    std::string value;
    switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE:
        value = "zt_diffuse";
        break;
    case D3DTA_CURRENT:
        value = "zt_current";
        break;
    case D3DTA_TEXTURE:
        value = "zt_texel" + number(stage);
        break;
    case D3DTA_TFACTOR:
        value = "zt_textureFactor";
        break;
    case D3DTA_SPECULAR:
        value = "zt_specular";
        break;
    case D3DTA_TEMP:
        value = "zt_temp";
        break;
    case D3DTA_CONSTANT:
        value = "zt_stageConstant[" + number(stage) + "]";
        break;
    default:
        value = "zt_current";
        break;
    }
    if (arg & D3DTA_COMPLEMENT) value = "(vec4(1.0) - " + value + ")";
    if (arg & D3DTA_ALPHAREPLICATE) value = value + ".aaaa";
    return value;
}

// One stage operation on arguments a0, a1, a2 (already swizzled to .rgb or .a).
std::string operation(int stage, std::uint8_t op, const std::string& a0, const std::string& a1,
                      const std::string& a2, const std::string& a1Alpha, const std::string& swizzle) {
    const std::string texel = "zt_texel" + number(stage);
    switch (op) {
    case D3DTOP_SELECTARG1:
        return a1;
    case D3DTOP_SELECTARG2:
        return a2;
    case D3DTOP_MODULATE:
        return a1 + " * " + a2;
    case D3DTOP_MODULATE2X:
        return a1 + " * " + a2 + " * 2.0";
    case D3DTOP_MODULATE4X:
        return a1 + " * " + a2 + " * 4.0";
    case D3DTOP_ADD:
        return a1 + " + " + a2;
    case D3DTOP_ADDSIGNED:
        return a1 + " + " + a2 + " - 0.5";
    case D3DTOP_ADDSIGNED2X:
        return "(" + a1 + " + " + a2 + " - 0.5) * 2.0";
    case D3DTOP_SUBTRACT:
        return a1 + " - " + a2;
    case D3DTOP_ADDSMOOTH:
        return a1 + " + " + a2 + " - " + a1 + " * " + a2;
    case D3DTOP_BLENDDIFFUSEALPHA:
        return "mix(" + a2 + ", " + a1 + ", zt_diffuse.a)";
    case D3DTOP_BLENDTEXTUREALPHA:
        return "mix(" + a2 + ", " + a1 + ", " + texel + ".a)";
    case D3DTOP_BLENDFACTORALPHA:
        return "mix(" + a2 + ", " + a1 + ", zt_textureFactor.a)";
    case D3DTOP_BLENDTEXTUREALPHAPM:
        return a1 + " + " + a2 + " * (1.0 - " + texel + ".a)";
    case D3DTOP_BLENDCURRENTALPHA:
        return "mix(" + a2 + ", " + a1 + ", zt_current.a)";
    case D3DTOP_MODULATEALPHA_ADDCOLOR:
        return a1 + " + " + a1Alpha + " * " + a2;
    case D3DTOP_MODULATECOLOR_ADDALPHA:
        return a1 + " * " + a2 + " + " + a1Alpha;
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
        return "(1.0 - " + a1Alpha + ") * " + a2 + " + " + a1;
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA:
        return "(1.0 - " + a1 + ") * " + a2 + " + " + a1Alpha;
    case D3DTOP_DOTPRODUCT3: {
        const std::string d = "4.0 * dot(" + a1.substr(0, a1.size() - swizzle.size()) + ".rgb - 0.5, " +
                              a2.substr(0, a2.size() - swizzle.size()) + ".rgb - 0.5)";
        return swizzle == ".rgb" ? "vec3(" + d + ")" : "(" + d + ")";
    }
    case D3DTOP_MULTIPLYADD:
        return a0 + " + " + a1 + " * " + a2;
    case D3DTOP_LERP:
        return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
    default:
        return a1; // premodulate, bump mapping: not used by our content
    }
}

const char* compare(std::uint8_t func) {
    switch (func) {
    case D3DCMP_NEVER:
        return "false";
    case D3DCMP_LESS:
        return "zt_a < zt_alphaRef";
    case D3DCMP_EQUAL:
        return "zt_a == zt_alphaRef";
    case D3DCMP_LESSEQUAL:
        return "zt_a <= zt_alphaRef";
    case D3DCMP_GREATER:
        return "zt_a > zt_alphaRef";
    case D3DCMP_NOTEQUAL:
        return "zt_a != zt_alphaRef";
    case D3DCMP_GREATEREQUAL:
        return "zt_a >= zt_alphaRef";
    default:
        return "true";
    }
}

// A vertex input as the pipeline reads it: D3DCOLOR elements arrive as bytes B, G, R, A.
std::string input(const ffKey& key, int location, const std::string& name) {
    return key.readsBgra(location) ? name + ".bgra" : name;
}

} // namespace

std::string ffVertexSource(const ffKey& key, const shaderCode::glslDialect& dialect) {
    std::string d = dialect.prologue;
    d += "layout(location = 0) in vec4 zt_aPosition;\n";
    if (key.hasNormal) d += "layout(location = 1) in vec3 zt_aNormal;\n";
    if (key.hasDiffuse) d += "layout(location = 2) in vec4 zt_aDiffuse;\n";
    if (key.hasSpecular) d += "layout(location = 3) in vec4 zt_aSpecular;\n";
    for (int set = 0; set < key.texCoordSets; ++set)
        d += "layout(location = " + number(attrTexCoord0 + set) + ") in vec4 zt_aTex" + number(set) + ";\n";
    if (key.hasPointSize) d += "layout(location = 12) in float zt_aPointSize;\n";
    d += "uniform mat4 zt_worldViewProj, zt_worldView;\n"
         "uniform mat3 zt_normalMatrix;\n"
         "uniform vec4 zt_clipAdjust, zt_viewportRect;\n"
         "out vec4 zt_color0, zt_color1, zt_tex0, zt_tex1, zt_tex2, zt_tex3, zt_tex4, zt_tex5, zt_tex6, "
         "zt_tex7;\n";
    for (int i = 0; i < maxStages; ++i)
        if (key.transformCount[i]) d += "uniform mat4 zt_texMatrix" + number(i) + ";\n";

    std::string b = "void main() {\n    vec4 zt_clip;\n    vec3 zt_viewPosition = vec3(0.0);\n"
                    "    vec3 zt_viewNormal = vec3(0.0, 0.0, -1.0);\n";
    if (key.pretransformed) {
        // x, y in pixels of the target, z the depth, w the reciprocal of clip w.
        // Their depth is clamped to 0..1 rather than clipped: the show draws text at z = 3 or 10 with
        // depth testing off, and it must appear.
        b += "    float zt_w = zt_aPosition.w != 0.0 ? 1.0 / zt_aPosition.w : 1.0;\n"
             "    zt_clip = vec4(((zt_aPosition.x - zt_viewportRect.x) / zt_viewportRect.z * 2.0 - 1.0) * "
             "zt_w,\n"
             "                   (1.0 - (zt_aPosition.y - zt_viewportRect.y) / zt_viewportRect.w * 2.0) * "
             "zt_w,\n"
             "                   clamp(zt_aPosition.z, 0.0, 1.0) * zt_w, zt_w);\n";
    } else {
        b += "    vec4 zt_position = vec4(zt_aPosition.xyz, 1.0);\n"
             "    zt_clip = zt_worldViewProj * zt_position;\n"
             "    zt_viewPosition = (zt_worldView * zt_position).xyz;\n";
        if (key.hasNormal)
            b += key.normalizeNormals ? "    zt_viewNormal = normalize(zt_normalMatrix * zt_aNormal);\n"
                                      : "    zt_viewNormal = zt_normalMatrix * zt_aNormal;\n";
    }
    b += key.hasDiffuse ? "    vec4 zt_inDiffuse = " + input(key, attrDiffuse, "zt_aDiffuse") + ";\n"
                        : "    vec4 zt_inDiffuse = vec4(1.0);\n";
    b += key.hasSpecular ? "    vec4 zt_inSpecular = " + input(key, attrSpecular, "zt_aSpecular") + ";\n"
                         : "    vec4 zt_inSpecular = vec4(0.0);\n";
    if (key.hasPointSize) b += "    float zt_inPointSize = zt_aPointSize;\n";
    if (key.lighting) {
        emitLighting(key, d, b);
    } else {
        b += "    zt_color0 = zt_inDiffuse;\n    zt_color1 = zt_inSpecular;\n";
    }
    for (int i = 0; i < maxStages; ++i) {
        const int set = key.texCoordIndex[i];
        const std::string out = "    zt_tex" + number(i) + " = ";
        if (set >= key.texCoordSets) {
            b += out + "vec4(0.0, 0.0, 0.0, 1.0);\n";
            continue;
        }
        const std::string in = input(key, attrTexCoord0 + set, "zt_aTex" + number(set));
        if (!key.transformCount[i]) {
            b += out + in + ";\n";
            continue;
        }
        // Direct3D extends the set's coordinates with a 1 before the matrix (a 2D set's
        // translation sits in the third row).
        std::string extended;
        switch (key.texCoordSize[set]) {
        case 1:
            extended = "vec4(" + in + ".x, 1.0, 0.0, 0.0)";
            break;
        case 2:
            extended = "vec4(" + in + ".xy, 1.0, 0.0)";
            break;
        case 3:
            extended = "vec4(" + in + ".xyz, 1.0)";
            break;
        default:
            extended = in;
            break;
        }
        b += out + "zt_texMatrix" + number(i) + " * " + extended + ";\n";
    }
    if (key.points)
        emitPointSize(key, d, b);
    else
        b += "    gl_PointSize = 1.0;\n"; // every vertex program writes one: ES has no other point size
    // D3D9 rules: pixel centres at integers, flipped storage, depth 0..w.
    // D3D9 rule: a point whose centre is outside the view is not drawn, however wide (ES clips wide
    // points as squares).
    const std::string centreClip = key.points ? "    if (any(greaterThan(abs(zt_clip.xy), vec2(zt_clip.w)))) "
                                                "zt_clip = vec4(0.0, 0.0, -2.0, 1.0);\n"
                                              : "";
    b += centreClip + "    zt_clip.xy += zt_clipAdjust.xy * zt_clip.w;\n"
                      "    zt_clip.y *= zt_clipAdjust.z;\n"
                      "    if (zt_clipAdjust.w > 0.5) zt_clip.z = 2.0 * zt_clip.z - zt_clip.w;\n"
                      "    gl_Position = zt_clip;\n}\n";
    return d + b;
}

std::string ffPixelSource(const ffKey& key, const shaderCode::glslDialect& dialect) {
    std::string d = std::string(dialect.prologue) + "in vec4 zt_color0, zt_color1;\n"
                                                    "uniform vec4 zt_textureFactor;\n"
                                                    "uniform vec4 zt_stageConstant[8];\n"
                                                    "uniform float zt_alphaRef;\n"
                                                    "layout(location = 0) out vec4 zt_fragColor;\n";
    std::string b = "void main() {\n"
                    "    vec4 zt_diffuse = zt_color0, zt_specular = zt_color1;\n"
                    "    vec4 zt_current = zt_diffuse, zt_temp = vec4(0.0);\n";
    for (int i = 0; i < key.stageCount; ++i) {
        const ffStageKey& s = key.stages[i];
        const std::string n = number(i);
        d += "in vec4 zt_tex" + n + ";\nuniform sampler2D zt_s" + n + ";\nuniform vec2 zt_fold" + n + ";\n";
        // D3D9 rule: a sprite's (0, 0) is its top left (the dialect knows how its profile gets there).
        const std::string coords = key.spriteCoords ? std::string(dialect.spriteCoord) : "zt_tex" + n + ".xy";
        // MIRRORONCE without the driver's mirror clamp: |u| and |v| where zt_fold# says so.
        b += "    vec4 zt_texel" + n + " = texture(zt_s" + n + ", mix(" + coords + ", abs(" + coords +
             "), zt_fold" + n + "));\n";
        const std::string c =
            operation(i, s.colorOp, argument(i, s.colorArg0) + ".rgb", argument(i, s.colorArg1) + ".rgb",
                      argument(i, s.colorArg2) + ".rgb", argument(i, s.colorArg1) + ".a", ".rgb");
        std::string a =
            operation(i, s.alphaOp, argument(i, s.alphaArg0) + ".a", argument(i, s.alphaArg1) + ".a",
                      argument(i, s.alphaArg2) + ".a", argument(i, s.alphaArg1) + ".a", ".a");
        if (s.alphaOp == D3DTOP_MODULATEALPHA_ADDCOLOR || s.alphaOp == D3DTOP_MODULATECOLOR_ADDALPHA ||
            s.alphaOp == D3DTOP_MODULATEINVALPHA_ADDCOLOR || s.alphaOp == D3DTOP_MODULATEINVCOLOR_ADDALPHA)
            a = argument(i, s.alphaArg1) + ".a"; // colour-only operations keep the first argument's alpha
        // Each stage's result is clamped to 0..1, as the fixed-function cascade does.
        b += "    " + std::string(s.resultTemp ? "zt_temp" : "zt_current") + " = clamp(vec4(" + c + ", " + a +
             "), 0.0, 1.0);\n";
    }
    if (key.specularAdd) b += "    zt_current.rgb = clamp(zt_current.rgb + zt_specular.rgb, 0.0, 1.0);\n";
    if (key.alphaTest)
        b += "    float zt_a = floor(zt_current.a * 255.0 + 0.5);\n    if (!(" +
             std::string(compare(key.alphaTest)) + ")) discard;\n";
    b += "    zt_fragColor = zt_current;\n}\n";
    return d + b;
}

} // namespace d3d9gl
