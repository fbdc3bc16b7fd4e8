// The lighting and point-size GLSL of the fixed-function vertex program, run on the GPU and read
// back through transform feedback, against Direct3D 9's formulas evaluated here in double precision.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "d3d9/gl/ff_lighting.h"
#include "lighting_reference.h"
#include "shader_glcontext.h"

using namespace d3d9gl;
using namespace lightingReference;

namespace {

// Runs the emitted lighting and point-size shader code on the GPU and compares the results with a
// double-precision evaluation on the CPU. A lightingCase carries the key that selects the shader
// code, the state that feeds its uniforms, a world matrix and the vertices. From it, run() builds
// a program, uploads the state, draws the vertices as points and returns the captured floats,
// while reference() and referencePointSize() work out the expected values. The five float[4]
// fields of the vertex must keep their order, because run() turns attribute index into byte
// offset. The last test drives the upload step by itself, to pin down when uniforms are sent
// again.
struct vertex {
    float position[4];
    float normal[4];
    float diffuse[4];
    float specular[4];
    float pointSize[4];
};

// A view: turn about y by `angle`, then move by `shift` (row vectors: p x R x T).
D3DMATRIX viewMatrix(double angle, vec3d shift) {
    // Matrices here take row vectors, so each row is the image of an axis and the shift sits in
    // row 3. At angle pi/2 row 0 becomes (0, 0, -1): the x axis turns to -z. The result is rigid,
    // which the normal transform in run() relies on.
    D3DMATRIX m = d3d9::identityMatrix();
    m.m[0][0] = float(std::cos(angle)), m.m[0][2] = float(-std::sin(angle));
    m.m[2][0] = float(std::sin(angle)), m.m[2][2] = float(std::cos(angle));
    m.m[3][0] = float(shift.x), m.m[3][1] = float(shift.y), m.m[3][2] = float(shift.z);
    return m;
}

D3DMATERIAL9 defaultMaterial() {
    D3DMATERIAL9 m{};
    m.Diffuse = {1, 1, 1, 1};
    m.Specular = {1, 1, 1, 1};
    m.Emissive = {0.1f, 0.1f, 0.1f, 0.1f};
    m.Power = 10;
    return m;
}

// The blob scene's light: green point light, white specular, attenuation 1.1, the largest range.
D3DLIGHT9 blobLight(vec3d position) {
    D3DLIGHT9 l{};
    l.Type = D3DLIGHT_POINT;
    l.Diffuse = {0.4f, 1.0f, 0.4f, 1.0f};
    l.Specular = {1, 1, 1, 1};
    // About 1.8e19, the square root of the largest float, so squaring the range still gives a
    // finite float.
    l.Range = float(std::sqrt(3.4028234663852886e38));
    l.Attenuation0 = 1.1f;
    l.Position = {float(position.x), float(position.y), float(position.z)};
    return l;
}

// The key and the state describe the same lights and must agree: the emitter sees only the key,
// while reference() takes the light types from the state and the mask from the key.
struct lightingCase {
    const char* name;
    ffKey key;
    ffLightingState state;
    D3DMATRIX world;
    std::vector<vertex> vertices;
};

// Vertices on a sphere (world space) with outward normals, vertex colours varying.
std::vector<vertex> sphere(vec3d centre, double radius, unsigned rings = 7, unsigned segments = 9) {
    std::vector<vertex> v;
    for (unsigned r = 0; r < rings; ++r)
        for (unsigned s = 0; s < segments; ++s) {
            // The half-ring offset keeps vertices off the poles, where a whole ring would fall on
            // one point. With 7 rings the first lies at about 12.9 degrees.
            double theta = M_PI * (r + 0.5) / rings, phi = 2 * M_PI * s / segments;
            vec3d n = {std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
            vec3d p = centre + n * radius;
            // Steps through 0, 1/6 ... 1 and starts again. The cycle of 7 differs from the 9
            // segments of a default ring, so colours do not repeat from ring to ring. Point sizes
            // follow it from 1 to 4.
            float t = float(v.size() % 7) / 6.0f;
            v.push_back({{float(p.x), float(p.y), float(p.z), 1},
                         {float(n.x), float(n.y), float(n.z), 0},
                         {t, 1 - t, 0.5f, 0.25f + 0.5f * t},
                         {1 - t, 0.3f, t, 1},
                         {1 + 3 * t, 0, 0, 0}});
        }
    return v;
}

// The key the cases start from: specular lighting with no lights and no vertex colours chosen yet.
// Although diffuseSource names COLOR1, the reference falls back to the material diffuse until a
// case also sets hasDiffuse.
ffKey litKey() {
    ffKey k;
    k.clear();
    k.hasNormal = 1;
    k.lighting = 1;
    k.specularEnable = 1;
    k.normalizeNormals = 1;
    k.localViewer = 1;
    k.colorVertex = 1;
    k.diffuseSource = D3DMCS_COLOR1;
    k.specularSource = D3DMCS_MATERIAL; // as the blob scene sets it
    k.ambientSource = D3DMCS_MATERIAL;
    k.emissiveSource = D3DMCS_MATERIAL;
    return k;
}

ffLightingState baseState() {
    ffLightingState s{};
    s.material = defaultMaterial();
    s.view = viewMatrix(0.3, {0.2, -0.5, 4});
    // run() and reference() build their world-view matrix from lightingCase::world, not from this
    // field, so a case that moves the object has to change that one.
    s.world = d3d9::identityMatrix();
    // uploadLighting() skips a revision it has already sent. All cases can share revision 1
    // because run() makes a fresh ffLightingUniforms each time.
    s.revision = 1;
    return s;
}

// The CPU reference for a case: the key and state translated into the Direct3D states they stand for.
int reference(const lightingCase& c, const vertex& v, double out0[4], double out1[4]) {
    // Zero-initialised, so keepNormalLength stays false and the reference renormalises the normal,
    // matching the normalize() in the shader that run() builds.
    lightingReference::setup s{};
    for (int i = 0; i < maxLights; ++i)
        s.lights[i] = c.state.lights[i];
    s.enabled = c.key.lightMask;
    s.material = c.state.material;
    s.ambient = c.state.ambient;
    s.lighting = c.key.lighting, s.specularEnable = c.key.specularEnable, s.localViewer = c.key.localViewer;
    s.colorVertex = c.key.colorVertex, s.hasDiffuse = c.key.hasDiffuse, s.hasSpecular = c.key.hasSpecular;
    s.diffuseSource = c.key.diffuseSource, s.specularSource = c.key.specularSource;
    s.ambientSource = c.key.ambientSource, s.emissiveSource = c.key.emissiveSource;
    s.world = c.world, s.view = c.state.view;
    // Returns the number of lights that reach the vertex's front side, which the caller uses to
    // tell lit vertices from unlit ones. With lighting off it is 0 and the vertex colours are
    // copied out unchanged.
    return lightingReference::lightVertex(s, {v.position, v.normal, v.diffuse, v.specular}, out0, out1);
}

double referencePointSize(const lightingCase& c, const vertex& v) {
    const ffLightingState& s = c.state;
    // A per-vertex size replaces the state's size and goes through the same scaling and clamping.
    double size = c.key.hasPointSize ? v.pointSize[0] : s.pointSize;
    if (c.key.pointScale) {
        vec3d P = transform(multiply(c.world, s.view), xyz(v.position), 1);
        // Distance from the eye in view space, not depth along z. For size 0.5, height 600,
        // factors 1.5, 100.1 and 1.1 and a distance of 1, the result is 300 x sqrt(1 / 102.7),
        // about 29.6.
        double de = std::sqrt(dot(P, P));
        size *=
            s.viewportHeight * std::sqrt(1 / (s.pointScaleA + s.pointScaleB * de + s.pointScaleC * de * de));
    }
    // The maximum is applied last, so it wins if the minimum is larger.
    return std::min(double(s.pointSizeMax), std::max(double(s.pointSizeMin), size));
}

std::vector<lightingCase> lightingCases() {
    std::vector<lightingCase> cases;
    // Each case starts from fresh defaults and its lambda changes only what it is about, so
    // nothing carries over from one case to the next.
    auto add = [&](const char* name, auto change) {
        lightingCase c{name, litKey(), baseState(), d3d9::identityMatrix(), sphere({0.5, 0.2, 1.0}, 1.3)};
        change(c);
        cases.push_back(c);
    };
    add("blob scene lights, vertex diffuse", [](lightingCase& c) {
        c.key.hasDiffuse = 1;
        c.key.lightMask = 3;
        // Bit i of lightMask, lightType[i] and state.lights[i] belong together. Mask 3 turns on
        // lights 0 and 1, so both types must be set.
        c.key.lightType[0] = c.key.lightType[1] = D3DLIGHT_POINT;
        c.state.lights[0] = blobLight({0, 10, 0});
        c.state.lights[1] = blobLight({0, -10, 0});
    });
    add("blob scene lights near the surface, material only", [](lightingCase& c) {
        c.key.lightMask = 3;
        c.key.lightType[0] = c.key.lightType[1] = D3DLIGHT_POINT;
        c.state.lights[0] = blobLight({0, 2.5, 0});
        c.state.lights[1] = blobLight({0, -2.5, 0});
        c.world = viewMatrix(1.1, {0.3, 0, 0.5}); // a world transform as well
    });
    add("range, attenuation and ambient terms", [](lightingCase& c) {
        // A single light in slot 3 checks that slots are addressed by their bit and not by
        // counting the enabled lights.
        c.key.lightMask = 1 << 3;
        c.key.lightType[3] = D3DLIGHT_POINT;
        D3DLIGHT9 l = blobLight({2, 0.5, 0.5});
        // The light is about 1.61 from the centre of a sphere of radius 1.3, so vertex distances
        // can run from about 0.31 to 2.91 and the range falls between them.
        l.Range = 2.5f; // cuts off the far side of the sphere
        l.Attenuation0 = 0.5f, l.Attenuation1 = 0.3f, l.Attenuation2 = 0.1f;
        // Vertices beyond the range face away from the light and get no diffuse or specular
        // anyway. Only this ambient term, with the non-zero material ambient below, makes the
        // cutoff visible in the result.
        l.Ambient = {0.2f, 0.1f, 0.05f, 1};
        c.state.lights[3] = l;
        c.state.ambient = 0xFF102030;
        c.state.material.Ambient = {0.5f, 0.8f, 1, 1};
        c.state.material.Power = 3.5f;
    });
    add("directional and spot lights", [](lightingCase& c) {
        // Bits 0 and 7: the first and last slots, with a gap between them.
        c.key.lightMask = 0x81;
        c.key.lightType[0] = D3DLIGHT_DIRECTIONAL;
        c.key.lightType[7] = D3DLIGHT_SPOT;
        D3DLIGHT9 d{};
        d.Type = D3DLIGHT_DIRECTIONAL;
        d.Diffuse = {0.7f, 0.2f, 0.1f, 1};
        d.Specular = {0.5f, 0.5f, 0.5f, 1};
        // Deliberately not of unit length: the reference normalises it, so the shader side has to
        // work with a unit direction too.
        d.Direction = {1, -1, 1};
        D3DLIGHT9 s = blobLight({0.5, 3, 1});
        s.Type = D3DLIGHT_SPOT;
        s.Direction = {0, -1, 0};
        // Theta and Phi are full cone angles, so the limits are cos 0.3 = 0.955 and cos 0.7 =
        // 0.765. A cosine of 0.86 lies halfway between and gives 0.5^2 = 0.25 of the light. The
        // vertices that face the light fall both in the full-strength core and in the falloff
        // band.
        s.Theta = 0.6f, s.Phi = 1.4f, s.Falloff = 2;
        c.state.lights[0] = d;
        c.state.lights[7] = s;
    });
    add("vertex colours as material sources, non-local viewer", [](lightingCase& c) {
        c.key.hasDiffuse = 1, c.key.hasSpecular = 1;
        // The reference then uses the fixed direction (0, 0, -1) towards the viewer instead of one
        // computed for each vertex.
        c.key.localViewer = 0;
        c.key.specularSource = D3DMCS_COLOR2;
        c.key.ambientSource = D3DMCS_COLOR2;
        c.key.emissiveSource = D3DMCS_COLOR1;
        c.key.lightMask = 1;
        c.key.lightType[0] = D3DLIGHT_POINT;
        c.state.lights[0] = blobLight({1, 2, -1});
        c.state.lights[0].Ambient = {0.3f, 0.3f, 0.3f, 1};
    });
    add("vertex colours off: the material is used", [](lightingCase& c) {
        c.key.hasDiffuse = 1;
        // Overrides the source settings: diffuseSource still names COLOR1 and the vertices have a
        // diffuse colour, yet the material below must be used, down to its alpha of 0.75.
        c.key.colorVertex = 0;
        c.key.lightMask = 1;
        c.key.lightType[0] = D3DLIGHT_POINT;
        c.state.lights[0] = blobLight({1, 2, -1});
        c.state.material.Diffuse = {0.5f, 0.25f, 1, 0.75f};
    });
    add("specular off", [](lightingCase& c) {
        c.key.specularEnable = 0;
        c.key.lightMask = 1;
        c.key.lightType[0] = D3DLIGHT_POINT;
        c.state.lights[0] = blobLight({0, 10, 0});
    });
    add("lighting off passes the vertex colours", [](lightingCase& c) {
        c.key.lighting = 0;
        c.key.hasDiffuse = c.key.hasSpecular = 1;
    });
    return cases;
}

// Locations 0 to 4 follow the field order of vertex. The outputs carry the names that run()
// captures, so renaming one means changing both places.
const char harness[] = R"(layout(location = 0) in vec4 position;
layout(location = 1) in vec4 normal;
layout(location = 2) in vec4 inDiffuse;
layout(location = 3) in vec4 inSpecular;
layout(location = 4) in vec4 inPointSize;
uniform mat4 worldView; // the Direct3D row-major matrix, read column-major: p x M = worldView * p
out vec4 zt_color0, zt_color1;
)";

// Values stay empty when the program fails to link, so callers assert the size before indexing.
// The point size is present only when key.points is set.
struct captured {
    std::vector<float> values; // per vertex: colour0, colour1, point size
};

// Builds the harness program around the emitted code, draws the vertices as points and returns
// what each vertex produced.
captured run(const lightingCase& c) {
    std::string declarations, body;
    emitLighting(c.key, declarations, body);
    emitPointSize(c.key, declarations, body);
    // The body reads the zt_ locals declared here, so they must come before it. mat3(worldView) is
    // enough for normals only because the matrices used here are turns and moves; under uneven
    // scaling it would differ from the inverse transpose that the reference applies.
    std::string source = inDialect(harness) + declarations +
                         "void main() {\n"
                         "    vec3 zt_viewPosition = (worldView * position).xyz;\n"
                         "    vec3 zt_viewNormal = normalize(mat3(worldView) * normal.xyz);\n"
                         "    vec4 zt_inDiffuse = inDiffuse, zt_inSpecular = inSpecular;\n"
                         "    float zt_inPointSize = inPointSize.x;\n" +
                         body +
                         "    gl_Position = vec4(0.0, 0.0, 0.0, 1.0);\n"
                         "}\n";
    GLuint program = glCreateProgram();
    GLuint vs = compile(GL_VERTEX_SHADER, source);
    glAttachShader(program, vs);
    attachFragmentStage(program);
    const char* varyings[] = {"zt_color0", "zt_color1", "gl_PointSize"};
    // Transform feedback varyings take effect at the next link, so they are set before link().
    // Their order fixes the layout of the captured floats.
    glTransformFeedbackVaryings(program, c.key.points ? 3 : 2, varyings, GL_INTERLEAVED_ATTRIBS);
    captured out;
    if (!link(program)) {
        ADD_FAILURE() << source;
        return out;
    }
    // glUniform calls act on the program in use, so this has to precede the uploads.
    glUseProgram(program);
    ffLightingUniforms uniforms;
    locateLighting(program, c.key, uniforms);
    uploadLighting(uniforms, c.key, c.state);
    D3DMATRIX worldView = multiply(c.world, c.state.view);
    glUniformMatrix4fv(glGetUniformLocation(program, "worldView"), 1, GL_FALSE, &worldView.m[0][0]);

    GLuint vao, vbo, feedback;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(c.vertices.size() * sizeof(vertex)), c.vertices.data(),
                 GL_STATIC_DRAW);
    for (unsigned a = 0; a < 5; ++a) {
        glEnableVertexAttribArray(a);
        // Each attribute is four floats, so attribute a starts at byte 16a of an 80-byte vertex;
        // the diffuse colour, a = 2, is at byte 32.
        glVertexAttribPointer(a, 4, GL_FLOAT, GL_FALSE, sizeof(vertex),
                              reinterpret_cast<const void*>(a * 4 * sizeof(float)));
    }
    // Two vec4 colours make 8 floats, and gl_PointSize adds a ninth. This must match the number of
    // varyings chosen above.
    const unsigned stride = c.key.points ? 9 : 8;
    out.values.resize(c.vertices.size() * stride);
    glGenBuffers(1, &feedback);
    glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, feedback);
    glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, GLsizeiptr(out.values.size() * sizeof(float)), nullptr,
                 GL_STATIC_READ);
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, feedback);
    // Only the vertex stage's output matters, and every vertex gets the same dummy position, so
    // nothing needs to be rasterised.
    glEnable(GL_RASTERIZER_DISCARD);
    // The capture mode must match the draw mode. With points, each vertex is written once and in
    // order, so record v belongs to vertex v.
    glBeginTransformFeedback(GL_POINTS);
    glDrawArrays(GL_POINTS, 0, GLsizei(c.vertices.size()));
    glEndTransformFeedback();
    glDisable(GL_RASTERIZER_DISCARD);
    readBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, out.values.size() * sizeof(float), out.values.data());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glDeleteBuffers(1, &feedback);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(program);
    glDeleteShader(vs);
    return out;
}

} // namespace

TEST(fixedFunctionLighting, matchesTheDirect3DFormulas) {
    for (const lightingCase& c : lightingCases()) {
        captured got = run(c);
        ASSERT_EQ(got.values.size(), c.vertices.size() * 8) << c.name;
        unsigned lit = 0, unlit = 0, highlights = 0;
        for (std::size_t v = 0; v < c.vertices.size(); ++v) {
            double colour0[4], colour1[4];
            (reference(c, c.vertices[v], colour0, colour1) ? lit : unlit)++;
            for (int i = 0; i < 4; ++i) {
                EXPECT_NEAR(got.values[8 * v + i], colour0[i], 2e-5)
                    << c.name << ", vertex " << v << ", colour0[" << i << "]";
                EXPECT_NEAR(got.values[8 * v + 4 + i], colour1[i], 2e-5)
                    << c.name << ", vertex " << v << ", colour1[" << i << "]";
            }
            if (colour1[0] > 0.01) ++highlights;
        }
        // The fixture is meant to exercise both sides of the surface and some highlights.
        if (c.key.lighting) {
            // These guard the test data, not the shader: a case whose light missed the sphere
            // would compare little more than constant terms. With lighting off the reference
            // reports no lit vertices, so the checks are skipped.
            EXPECT_GT(lit, 0u) << c.name;
            EXPECT_GT(unlit, 0u) << c.name;
            if (c.key.specularEnable) {
                EXPECT_GT(highlights, 0u) << c.name;
            }
        }
    }
}

TEST(fixedFunctionLighting, blobSceneValuesByHand) {
    // A vertex straight below light 0 at distance 9, normal towards it, eye along the normal:
    // diffuse = (0.4, 1, 0.4) / 1.1, specular = 1 / 1.1 (N . H = 1), plus emissive 0.1.
    lightingCase c{"by hand", litKey(), baseState(), d3d9::identityMatrix(), {}};
    c.state.view = d3d9::identityMatrix();
    c.key.lightMask = 1;
    c.key.lightType[0] = D3DLIGHT_POINT;
    c.state.lights[0] = blobLight({0, 10, 0});
    c.state.view.m[3][1] =
        -2; // the eye at (0, 2, 0): the vertex at (0, 1, 0) sees it along +y, like the light
    // In view space the vertex is at (0, -1, 0) and the light at (0, 8, 0): distance 9, with N, L,
    // V and therefore H all (0, 1, 0). The white vertex colour plays no part, as hasDiffuse is not
    // set.
    c.vertices = {vertex{{0, 1, 0, 1}, {0, 1, 0, 0}, {1, 1, 1, 1}, {0, 0, 0, 0}, {1, 0, 0, 0}}};
    captured got = run(c);
    ASSERT_EQ(got.values.size(), 8u);
    EXPECT_NEAR(got.values[0], 0.1 + 0.4 / 1.1, 1e-6);
    EXPECT_NEAR(got.values[1], 1.0, 1e-6); // 0.1 + 1 / 1.1 clamps to 1
    EXPECT_NEAR(got.values[2], 0.1 + 0.4 / 1.1, 1e-6);
    EXPECT_NEAR(got.values[3], 1.0, 1e-6); // the material diffuse alpha
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got.values[4 + i], 1 / 1.1, 1e-6);
}

TEST(fixedFunctionPointSize, scaledByDistanceAndClamped) {
    struct row {
        const char* name;
        bool scale, perVertex;
        float size, minimum, maximum;
    } rows[] = {
        {"the sprite field's states", true, false, 0.5f, 1, 64},
        {"scaled, small maximum", true, false, 0.5f, 1, 20},
        {"unscaled", false, false, 7.5f, 1, 64},
        {"unscaled, above the maximum", false, false, 100, 1, 64},
        {"per-vertex sizes, scaled", true, true, 0.5f, 0, 64},
    };
    for (const auto& r : rows) {
        lightingCase c{r.name, litKey(), baseState(), d3d9::identityMatrix(), sphere({0, 0, 0.5}, 1.2, 5, 6)};
        c.key.lighting = 0;
        // Makes run() capture gl_PointSize, which raises the record to 9 floats with the size at
        // index 8.
        c.key.points = 1;
        c.key.pointSprite = 1;
        c.key.pointScale = r.scale;
        c.key.hasPointSize = r.perVertex;
        c.state.pointSize = r.size;
        c.state.pointSizeMin = r.minimum;
        c.state.pointSizeMax = r.maximum;
        c.state.pointScaleA = 1.5f, c.state.pointScaleB = 100.1f, c.state.pointScaleC = 1.1f;
        c.state.viewportHeight = 600;
        captured got = run(c);
        ASSERT_EQ(got.values.size(), c.vertices.size() * 9) << r.name;
        for (std::size_t v = 0; v < c.vertices.size(); ++v)
            EXPECT_NEAR(got.values[9 * v + 8], referencePointSize(c, c.vertices[v]), 1e-4)
                << r.name << ", vertex " << v;
    }
    // The formula at two distances, by hand: 600 x 0.5 x sqrt(1 / (1.5 + 100.1 d + 1.1 d^2)).
    for (double d : {1.0, 4.0}) {
        lightingCase c{"two distances", litKey(), baseState(), d3d9::identityMatrix(), {}};
        c.state.view = d3d9::identityMatrix();
        c.key.lighting = 0, c.key.points = 1, c.key.pointScale = 1;
        // Wide limits keep the clamp out of the way: the expected sizes are about 29.6 at distance
        // 1 and 14.6 at distance 4.
        c.state.pointSize = 0.5f, c.state.pointSizeMin = 0, c.state.pointSizeMax = 1000;
        c.state.pointScaleA = 1.5f, c.state.pointScaleB = 100.1f, c.state.pointScaleC = 1.1f;
        c.state.viewportHeight = 600;
        // With identity world and view matrices, a vertex on the z axis is exactly d away from the
        // eye.
        c.vertices = {vertex{{0, 0, float(d), 1}, {0, 0, -1, 0}, {}, {}, {}}};
        captured got = run(c);
        ASSERT_EQ(got.values.size(), 9u);
        EXPECT_NEAR(got.values[8], 300 * std::sqrt(1 / (1.5 + 100.1 * d + 1.1 * d * d)), 1e-4) << d;
    }
}

TEST(fixedFunctionLighting, uploadsOnlyWhenTheStateChanged) {
    lightingCase c = lightingCases().front();
    std::string declarations, body;
    emitLighting(c.key, declarations, body);
    std::string source = inDialect(harness) + declarations +
                         "void main() {\n    vec3 zt_viewPosition = (worldView * position).xyz;\n"
                         "    vec3 zt_viewNormal = normal.xyz;\n    vec4 zt_inDiffuse = inDiffuse, "
                         "zt_inSpecular = inSpecular;\n" +
                         body + "    gl_Position = vec4(0.0);\n}\n";
    GLuint program = glCreateProgram();
    GLuint vs = compile(GL_VERTEX_SHADER, source);
    glAttachShader(program, vs);
    attachFragmentStage(program);
    const char* varying = "zt_color0"; // keeps the lighting code alive
    glTransformFeedbackVaryings(program, 1, &varying, GL_INTERLEAVED_ATTRIBS);
    ASSERT_TRUE(link(program));
    glUseProgram(program);
    ffLightingUniforms uniforms;
    locateLighting(program, c.key, uniforms);
    // The linker may drop an unused uniform and report location -1, which could not be read back
    // below. This one stays in use because emissiveSource is the material.
    ASSERT_GE(uniforms.location[uMaterialEmissive], 0);
    uploadLighting(uniforms, c.key, c.state);
    float emissive[4];
    glGetUniformfv(program, uniforms.location[uMaterialEmissive], emissive);
    EXPECT_FLOAT_EQ(emissive[0], 0.1f);
    // Same revision: nothing is sent, even though the values differ.
    c.state.material.Emissive.r = 0.7f;
    uploadLighting(uniforms, c.key, c.state);
    glGetUniformfv(program, uniforms.location[uMaterialEmissive], emissive);
    EXPECT_FLOAT_EQ(emissive[0], 0.1f);
    // Whoever changes the state must also raise the revision; the new emissive value reaches the
    // program only after this step.
    ++c.state.revision;
    uploadLighting(uniforms, c.key, c.state);
    glGetUniformfv(program, uniforms.location[uMaterialEmissive], emissive);
    EXPECT_FLOAT_EQ(emissive[0], 0.7f);
    glDeleteProgram(program);
    glDeleteShader(vs);
}
