// Fixed-function lighting on the OpenGL device: a lit sphere's vertex colours read back and checked
// against Direct3D 9's formulas on the CPU, and the lighting-off path.
//
// The sphere is sampled where the rays through chosen pixel centres hit it, and each sample is drawn
// as a one-pixel point: the pixel then holds exactly that vertex's colour (no interpolation).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lighting_reference.h"
#include "shader_devicefixture.h"

using namespace lightingReference;

namespace {

struct litVertex {
    float position[3], normal[3], uv[2];
};

struct sample {
    unsigned px, py;
    litVertex vertex;
};

constexpr float fov = 1.0f, zNear = 0.5f, zFar = 50.0f;

// View: turn about y by angle, then move by shift (p_view = p R + t).
D3DMATRIX viewMatrix(double angle, vec3d shift) {
    D3DMATRIX m = identityMatrix();
    m.m[0][0] = float(std::cos(angle)), m.m[0][2] = float(-std::sin(angle));
    m.m[2][0] = float(std::sin(angle)), m.m[2][2] = float(std::cos(angle));
    m.m[3][0] = float(shift.x), m.m[3][1] = float(shift.y), m.m[3][2] = float(shift.z);
    return m;
}

// p_world = (p_view - t) R^T for the rigid view above.
vec3d viewToWorld(const D3DMATRIX& view, vec3d p) {
    vec3d q = p - vec3d{view.m[3][0], view.m[3][1], view.m[3][2]};
    return {q.x * view.m[0][0] + q.y * view.m[0][1] + q.z * view.m[0][2],
            q.x * view.m[1][0] + q.y * view.m[1][1] + q.z * view.m[1][2],
            q.x * view.m[2][0] + q.y * view.m[2][1] + q.z * view.m[2][2]};
}

// Points of a sphere (world centre, radius) seen through every `step`-th pixel centre.
std::vector<sample> sphereSamples(const D3DMATRIX& view, vec3d centre, double radius, unsigned w, unsigned h,
                                  unsigned step) {
    D3DMATRIX projection = perspectiveMatrix(fov, float(w) / float(h), zNear, zFar);
    vec3d c = transform(view, centre, 1);
    std::vector<sample> samples;
    for (unsigned py = step / 2; py < h; py += step)
        for (unsigned px = step / 2; px < w; px += step) {
            // D3D9 rule: pixel centres at integers.
            double x = 2.0 * px / w - 1, y = 1 - 2.0 * py / h;
            vec3d ray = normalized({x / projection.m[0][0], y / projection.m[1][1], 1});
            double b = dot(ray, c), disc = b * b - dot(c, c) + radius * radius;
            if (disc < 0.05) continue; // keep clear of grazing hits
            vec3d hit = ray * (b - std::sqrt(disc));
            vec3d p = viewToWorld(view, hit), n = (p - centre) * (1 / radius);
            samples.push_back(
                {px,
                 py,
                 {{float(p.x), float(p.y), float(p.z)}, {float(n.x), float(n.y), float(n.z)}, {0.5f, 0.5f}}});
        }
    return samples;
}

D3DLIGHT9 pointLight(vec3d position, float attenuation0) {
    D3DLIGHT9 l{};
    l.Type = D3DLIGHT_POINT;
    l.Diffuse = {0.4f, 1.0f, 0.4f, 1.0f};
    l.Specular = {1, 1, 1, 1};
    l.Range = float(std::sqrt(3.4028234663852886e38));
    l.Attenuation0 = attenuation0;
    l.Position = {float(position.x), float(position.y), float(position.z)};
    return l;
}

D3DMATERIAL9 defaultMaterial() {
    D3DMATERIAL9 m{};
    m.Diffuse = {1, 1, 1, 1};
    m.Specular = {1, 1, 1, 1};
    m.Emissive = {0.1f, 0.1f, 0.1f, 0.1f};
    m.Power = 10;
    return m;
}

class lightingTest : public deviceTest {
  protected:
    // Draws the samples as points with the current lighting states; stage 0 passes the diffuse
    // colour on, and the specular colour is added after it (SPECULARENABLE).
    std::vector<std::uint32_t> drawPoints(const std::vector<sample>& samples, DWORD fvf, const void* vertices,
                                          UINT stride, const D3DMATRIX& view,
                                          const D3DMATRIX& world = identityMatrix()) {
        D3DMATRIX projection = perspectiveMatrix(fov, float(width) / float(height), zNear, zFar);
        device->SetTransform(D3DTS_WORLD, &world);
        device->SetTransform(D3DTS_VIEW, &view);
        device->SetTransform(D3DTS_PROJECTION, &projection);
        device->SetTexture(0, nullptr);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        device->SetFVF(fvf);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1, 0);
        device->BeginScene();
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, UINT(samples.size()), vertices, stride), D3D_OK);
        device->EndScene();
        return readBack();
    }
};

} // namespace

TEST_F(lightingTest, litSphereMatchesTheFormulas) {
    struct row {
        const char* name;
        vec3d light0, light1;
        double viewAngle;
        vec3d viewShift;
        float scale;    // of the world matrix (the vertices are divided by it)
        BOOL normalize; // NORMALIZENORMALS
    } rows[] = {
        {"blob scene lights at 10", {0, 10, 0}, {0, -10, 0}, 0.0, {0, 0, 3.5}, 1, TRUE},
        {"nested-pass lights at 2.5, turned view", {0, 2.5, 0}, {0, -2.5, 0}, 0.7, {0.3, -0.2, 3.2}, 1, TRUE},
        {"lights off to the side", {3, 1, -2}, {-2, -1, -3}, -0.4, {0, 0.4, 3.0}, 1, TRUE},
        // The shell of the blob scene: scaled by 2.6 with NORMALIZENORMALS at its default (off), so
        // the normals shrink by the inverse transpose and the lighting dims.
        {"scaled world, normals not renormalised", {0, 2.5, 0}, {0, -2.5, 0}, 0.2, {0, 0, 3.5}, 2.6f, FALSE},
        {"scaled world, normals renormalised", {0, 2.5, 0}, {0, -2.5, 0}, 0.2, {0, 0, 3.5}, 2.6f, TRUE},
    };
    for (const auto& r : rows) {
        D3DMATRIX view = viewMatrix(r.viewAngle, r.viewShift);
        auto samples = sphereSamples(view, {0, 0, 0}, 1.0, width, height, 5);
        ASSERT_GT(samples.size(), 50u);
        std::vector<litVertex> vertices;
        for (auto& s : samples) {
            for (float& x : s.vertex.position)
                x /= r.scale;
            vertices.push_back(s.vertex);
        }
        D3DMATRIX world = identityMatrix();
        world.m[0][0] = world.m[1][1] = world.m[2][2] = r.scale;

        setup lit{};
        lit.lights[0] = pointLight(r.light0, 1.1f);
        lit.lights[1] = pointLight(r.light1, 1.1f);
        lit.enabled = 3;
        lit.material = defaultMaterial();
        lit.ambient = 0;
        lit.lighting = lit.specularEnable = lit.localViewer = lit.colorVertex = true;
        lit.diffuseSource = D3DMCS_COLOR1, lit.specularSource = D3DMCS_MATERIAL;
        lit.ambientSource = lit.emissiveSource = D3DMCS_MATERIAL;
        lit.keepNormalLength = !r.normalize;
        lit.world = world;
        lit.view = view;

        device->SetMaterial(&lit.material);
        device->SetLight(0, &lit.lights[0]);
        device->SetLight(1, &lit.lights[1]);
        device->LightEnable(0, TRUE);
        device->LightEnable(1, TRUE);
        device->SetRenderState(D3DRS_LIGHTING, TRUE);
        device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
        device->SetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
        device->SetRenderState(D3DRS_NORMALIZENORMALS, r.normalize);
        device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
        auto pixels = drawPoints(samples, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, vertices.data(),
                                 sizeof(litVertex), view, world);
        unsigned reached = 0, highlights = 0, mismatches = 0;
        for (const auto& s : samples) {
            const float white[4] = {1, 1, 1, 1}, black[4] = {0, 0, 0, 0};
            double c0[4], c1[4];
            if (lightVertex(lit, {s.vertex.position, s.vertex.normal, white, black}, c0, c1)) ++reached;
            if (c1[0] > 0.05) ++highlights;
            std::uint32_t p = pixels[s.py * width + s.px];
            const int shifts[3] = {16, 8, 0};
            for (int c = 0; c < 3; ++c) {
                double want = std::min(1.0, c0[c] + c1[c]) * 255;
                if (std::fabs(channel(p, shifts[c]) - want) > 2.0 && mismatches++ < 10)
                    ADD_FAILURE() << r.name << ": pixel (" << s.px << ", " << s.py << ") channel " << c
                                  << " is " << int(channel(p, shifts[c])) << ", the formulas give " << want;
            }
        }
        EXPECT_EQ(mismatches, 0u) << r.name;
        EXPECT_GT(reached, 0u) << r.name;
        // Shrunk normals (scaled world, no renormalising) leave (N . H)^10 too small to show.
        if (r.normalize) {
            EXPECT_GT(highlights, 0u) << r.name;
        } else {
            EXPECT_EQ(highlights, 0u) << r.name;
        }
    }
}

TEST_F(lightingTest, lightingOffShowsTheVertexColourOrWhite) {
    D3DMATRIX view = viewMatrix(0, {0, 0, 3.5});
    auto samples = sphereSamples(view, {0, 0, 0}, 1.0, width, height, 7);
    ASSERT_FALSE(samples.empty());
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    // Lights left on must not matter.
    D3DLIGHT9 l = pointLight({0, 2, 0}, 1.1f);
    device->SetLight(0, &l);
    device->LightEnable(0, TRUE);

    struct colouredVertex {
        float position[3];
        D3DCOLOR colour;
    };
    std::vector<colouredVertex> coloured;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float* p = samples[i].vertex.position;
        coloured.push_back({{p[0], p[1], p[2]}, D3DCOLOR(0xFF000000u | (i * 2654435761u & 0xFFFFFF))});
    }
    auto pixels =
        drawPoints(samples, D3DFVF_XYZ | D3DFVF_DIFFUSE, coloured.data(), sizeof(colouredVertex), view);
    for (std::size_t i = 0; i < samples.size(); ++i)
        ASSERT_EQ(pixels[samples[i].py * width + samples[i].px] & 0xFFFFFF, coloured[i].colour & 0xFFFFFF)
            << i;

    std::vector<litVertex> plain;
    for (const auto& s : samples)
        plain.push_back(s.vertex);
    pixels =
        drawPoints(samples, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, plain.data(), sizeof(litVertex), view);
    for (const auto& s : samples)
        ASSERT_EQ(pixels[s.py * width + s.px] & 0xFFFFFF, 0xFFFFFFu);
}
