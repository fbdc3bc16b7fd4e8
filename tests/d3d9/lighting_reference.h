// Direct3D 9 fixed-function vertex lighting evaluated on the CPU in double precision, written from
// the published formulas, for the lighting tests to compare the GPU against.
#pragma once

#include <algorithm>
#include <cmath>

#include "d3d9/d3d9.h"
#include "d3d9/matrix.h"

namespace lightingReference {

struct vec3d {
    double x, y, z;
};
inline vec3d operator+(vec3d a, vec3d b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline vec3d operator-(vec3d a, vec3d b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline vec3d operator*(vec3d a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline double dot(vec3d a, vec3d b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline vec3d normalized(vec3d a) {
    return a * (1 / std::sqrt(dot(a, a)));
}

using d3d9::multiply;

// Row vector (p, w) times m, first three components.
inline vec3d transform(const D3DMATRIX& m, vec3d p, double w) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + w * m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + w * m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + w * m.m[3][2]};
}

// n times the inverse transpose of m's upper 3 x 3: the cofactor matrix over the determinant.
inline vec3d transformNormal(const D3DMATRIX& m, vec3d n) {
    auto a = [&](int r, int c) { return double(m.m[r][c]); };
    double cof[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            cof[r][c] = a(r1, c1) * a(r2, c2) - a(r1, c2) * a(r2, c1);
        }
    double det = a(0, 0) * cof[0][0] + a(0, 1) * cof[0][1] + a(0, 2) * cof[0][2];
    // Row vector n times inverse(M)^T, whose element (r, c) is cof[r][c] / det.
    return {(n.x * cof[0][0] + n.y * cof[1][0] + n.z * cof[2][0]) / det,
            (n.x * cof[0][1] + n.y * cof[1][1] + n.z * cof[2][1]) / det,
            (n.x * cof[0][2] + n.y * cof[1][2] + n.z * cof[2][2]) / det};
}

inline vec3d rgb(const D3DCOLORVALUE& c) {
    return {c.r, c.g, c.b};
}
inline vec3d xyz(const float* p) {
    return {p[0], p[1], p[2]};
}
inline vec3d xyz(const D3DVECTOR& p) {
    return {p.x, p.y, p.z};
}

// Everything the lighting of a vertex depends on.
struct setup {
    D3DLIGHT9 lights[8];
    unsigned enabled; // bit i: light i is on
    D3DMATERIAL9 material;
    D3DCOLOR ambient; // AMBIENT render state
    bool lighting, specularEnable, localViewer, colorVertex, hasDiffuse, hasSpecular;
    bool keepNormalLength; // NORMALIZENORMALS off: the transformed normal is used as it comes
    DWORD diffuseSource, specularSource, ambientSource, emissiveSource;
    D3DMATRIX world, view;
};

struct vertexIn {
    const float* position; // 3
    const float* normal;   // 3
    const float* diffuse;  // 4, r g b a
    const float* specular; // 4
};

// colour0 (diffuse) and colour1 (specular) of one vertex; returns how many lights reach its
// front side.
inline int lightVertex(const setup& s, const vertexIn& v, double out0[4], double out1[4]) {
    if (!s.lighting) {
        for (int i = 0; i < 4; ++i)
            out0[i] = v.diffuse[i], out1[i] = v.specular[i];
        return 0;
    }
    D3DMATRIX worldView = multiply(s.world, s.view);
    vec3d P = transform(worldView, xyz(v.position), 1);
    // Normals go through the inverse transpose of the world-view matrix (its 3 x 3 part).
    vec3d N = transformNormal(worldView, xyz(v.normal));
    if (!s.keepNormalLength) N = normalized(N);
    vec3d V = s.localViewer ? normalized(P * -1) : vec3d{0, 0, -1};
    auto source = [&](DWORD which, const D3DCOLORVALUE& material, double out[4]) {
        const float* vertexColour = which == D3DMCS_COLOR1 && s.hasDiffuse    ? v.diffuse
                                    : which == D3DMCS_COLOR2 && s.hasSpecular ? v.specular
                                                                              : nullptr;
        if (!s.colorVertex) vertexColour = nullptr;
        if (vertexColour)
            for (int i = 0; i < 4; ++i)
                out[i] = vertexColour[i];
        else
            out[0] = material.r, out[1] = material.g, out[2] = material.b, out[3] = material.a;
    };
    double cd[4], ca[4], cs[4], ce[4];
    source(s.diffuseSource, s.material.Diffuse, cd);
    source(s.ambientSource, s.material.Ambient, ca);
    source(s.specularSource, s.material.Specular, cs);
    source(s.emissiveSource, s.material.Emissive, ce);
    vec3d ambient{0, 0, 0}, diffuse{0, 0, 0}, specular{0, 0, 0};
    int reached = 0;
    for (int i = 0; i < 8; ++i) {
        if (!(s.enabled >> i & 1)) continue;
        const D3DLIGHT9& l = s.lights[i];
        vec3d L;
        double att = 1;
        if (l.Type == D3DLIGHT_DIRECTIONAL) {
            L = normalized(transform(s.view, xyz(l.Direction), 0) * -1);
        } else {
            vec3d toLight = transform(s.view, xyz(l.Position), 1) - P;
            double d = std::sqrt(dot(toLight, toLight));
            if (d > l.Range) continue;
            L = toLight * (1 / d);
            att = 1 / (l.Attenuation0 + l.Attenuation1 * d + l.Attenuation2 * d * d);
            if (l.Type == D3DLIGHT_SPOT) {
                double rho = dot(normalized(transform(s.view, xyz(l.Direction), 0) * -1), L);
                double inner = std::cos(l.Theta / 2), outer = std::cos(l.Phi / 2);
                att *= rho > inner    ? 1
                       : rho <= outer ? 0
                                      : std::pow((rho - outer) / (inner - outer), l.Falloff);
            }
        }
        ambient = ambient + rgb(l.Ambient) * att;
        double nl = dot(N, L);
        if (nl <= 0 || att == 0) continue;
        ++reached;
        diffuse = diffuse + rgb(l.Diffuse) * (att * nl);
        double nh = dot(N, normalized(L + V));
        if (s.specularEnable && nh > 0)
            specular = specular + rgb(l.Specular) * (att * std::pow(nh, s.material.Power));
    }
    vec3d global = {double(s.ambient >> 16 & 0xFF) / 255, double(s.ambient >> 8 & 0xFF) / 255,
                    double(s.ambient & 0xFF) / 255};
    auto clamp01 = [](double x) { return std::min(1.0, std::max(0.0, x)); };
    out0[0] = clamp01(ce[0] + ca[0] * (global.x + ambient.x) + cd[0] * diffuse.x);
    out0[1] = clamp01(ce[1] + ca[1] * (global.y + ambient.y) + cd[1] * diffuse.y);
    out0[2] = clamp01(ce[2] + ca[2] * (global.z + ambient.z) + cd[2] * diffuse.z);
    out0[3] = clamp01(cd[3]);
    if (s.specularEnable) {
        out1[0] = clamp01(cs[0] * specular.x), out1[1] = clamp01(cs[1] * specular.y);
        out1[2] = clamp01(cs[2] * specular.z), out1[3] = clamp01(cs[3]);
    } else {
        for (int i = 0; i < 4; ++i)
            out1[i] = 0;
    }
    return reached;
}

} // namespace lightingReference
