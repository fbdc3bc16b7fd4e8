/*
 * Checks vector, matrix and colour arithmetic against values worked out by hand or by a plain
 * reference loop. The matrices follow the row-vector convention: a point is multiplied from the
 * left and the translation sits in the fourth row. Several cases pass an operand as its own
 * output, or fill the output with junk first, to show that results depend on neither.
 */
#include "geometry/vecmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// A tolerance of 0 demands equal values. Failure labels count from 1, so m[3][2] is reported as
// m43.
void expectRows(const matrix4& m, const float (&rows)[4][4], float tolerance, const char* what) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(m.m[r][c], rows[r][c], tolerance) << what << " m" << r + 1 << c + 1;
}

vec3 transform(const vec3& v, const matrix4& m) { // row vector times M, w = 1 without translation
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
            v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

TEST(Vec3, BasicOperations) {
    const vec3 a{1, 2, 3}, b{4, -5, 6};
    EXPECT_FLOAT_EQ(a.dot(b), 4 - 10 + 18);
    EXPECT_FLOAT_EQ((vec3{3, 4, 12}.length()), 13);
    vec3 c;
    EXPECT_EQ(&a.cross(b, c), &c);
    EXPECT_EQ(c, (vec3{2 * 6 - 3 * -5, 3 * 4 - 1 * 6, 1 * -5 - 2 * 4}));
    vec3 x{1, 0, 0};
    // Writing components straight into the output would break this: once x.x became 0, the z
    // component 1 * 1 - 0 * 0 would be computed as 0.
    x.cross(vec3{0, 1, 0}, x); // out aliasing this
    EXPECT_EQ(x, (vec3{0, 0, 1}));

    vec3 sum = a;
    sum += b;
    sum *= 2;
    EXPECT_EQ(sum, (vec3{10, -6, 18}));
    vec3 mid;
    vec3::lerp(a, b, 0.5f, mid);
    EXPECT_EQ(mid, (vec3{2.5f, -1.5f, 4.5f}));
}

TEST(Vec3, NormalizationAndTheZeroVector) {
    vec3 out{7, 7, 7};
    // A zero vector has no direction; the result is zero, not a division by zero, and it replaces
    // the 7s.
    vec3{0, 0, 0}.normalized(out);
    EXPECT_EQ(out, (vec3{0, 0, 0}));

    vec3 v{0, 3, 4}, copy;
    v.normalize(copy);
    EXPECT_EQ(v, copy);
    EXPECT_FLOAT_EQ(v.y, 0.6f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);
    vec3 tiny{1e-30f, 0, 0}; // squares underflow in float but not in double
    tiny.normalized(out);
    EXPECT_EQ(out, (vec3{1, 0, 0}));
}

TEST(Matrix4, DefaultIsIdentityAndMultiplyAllowsAliasing) {
    const float identityRows[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    expectRows(matrix4{}, identityRows, 0, "default");

    matrix4 a, b;
    for (int i = 0; i < 16; ++i) {
        // Small whole numbers keep every product and sum exact in float, which is why the results
        // can be compared without a tolerance.
        a.m[i / 4][i % 4] = float(i + 1);
        b.m[i / 4][i % 4] = float((i * 7) % 5 - 2);
    }
    matrix4 separate;
    a.multiply(separate, b);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a.m[r][k] * b.m[k][c];
            EXPECT_EQ(separate.m[r][c], sum);
        }
    matrix4 intoThis = a, intoOther = b;
    // The output comes first and the right-hand factor second, so these two calls overwrite the
    // left and the right operand respectively.
    intoThis.multiply(intoThis, b);
    a.multiply(intoOther, intoOther);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(intoThis.m[i / 4][i % 4], separate.m[i / 4][i % 4]);
        EXPECT_EQ(intoOther.m[i / 4][i % 4], separate.m[i / 4][i % 4]);
    }

    a.identity();
    expectRows(a, identityRows, 0, "identity()");
}

TEST(Matrix4, RotationOrderAndTranslationReset) {
    matrix4 m;
    // Rotation replaces the whole matrix, so this translation must vanish. For the same reason the
    // later rotations in this test do not build on each other.
    m.m[3][0] = 5, m.m[3][1] = 6, m.m[3][2] = 7;
    m.rotate(0, 0, 0);
    const float identityRows[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    expectRows(m, identityRows, 0, "rotate(0,0,0)");

    const float half = std::numbers::pi_v<float> / 2;
    m.rotate(0, half, 0);
    const vec3 px = transform({1, 0, 0}, m), pz = transform({0, 0, 1}, m);
    EXPECT_NEAR(px.x, 0, 1e-6);
    EXPECT_NEAR(px.z, -1, 1e-6);
    EXPECT_NEAR(pz.x, 1, 1e-6);
    EXPECT_NEAR(pz.z, 0, 1e-6);

    // z first, then y, then x: (1, 0, 0) about z by 90 degrees is (0, 1, 0), about y unchanged,
    // about x by 90 degrees (y to z) it becomes (0, 0, 1).
    m.rotate(half, half, half);
    const vec3 p = transform({1, 0, 0}, m);
    EXPECT_NEAR(p.x, 0, 1e-6);
    EXPECT_NEAR(p.y, 0, 1e-6);
    EXPECT_NEAR(p.z, 1, 1e-6);
}

TEST(Matrix4, ScaleAxesScalesRowsOnly) {
    matrix4 m;
    for (int i = 0; i < 16; ++i)
        m.m[i / 4][i % 4] = float(i + 1);
    // Row 1 starts as 1, 2, 3, 4 and becomes 2, 4, 6, 4, then 4, 8, 12, 4: the fourth column and
    // the fourth row are left alone.
    m.scaleAxes(2, 3, 4);
    m.scaleAxes(2, 1, 1); // repeated calls accumulate
    const float rows[4][4] = {{4, 8, 12, 4}, {15, 18, 21, 8}, {36, 40, 44, 12}, {13, 14, 15, 16}};
    expectRows(m, rows, 0, "scaleAxes");
}

TEST(Matrix4, PerspectiveTakesRadiansAsTheyStand) {
    // The scale is the cotangent of half the angle, in radians even for values that look like
    // degrees. For 90.4 the half is 45.2, which is 1.2177 after removing 14 pi, and its cotangent
    // is about 0.3685.
    struct {
        float fov, scale;
    } const cases[] = {{90.4f, 0.368537f}, {90.6f, 0.258641f}, {70.0f, 2.110530f}};
    for (const auto& c : cases) {
        matrix4 m;
        m.m[1][0] = 9; // every entry is rewritten
        m.perspective(c.fov);
        const float rows[4][4] = {
            {c.scale, 0, 0, 0}, {0, c.scale, 0, 0}, {0, 0, 1.0001f, 1}, {0, 0, -0.10001f, 0}};
        expectRows(m, rows, 2e-6f, "perspective");
        EXPECT_EQ(m.m[2][2], 1.0001f);
        EXPECT_EQ(m.m[3][2], -0.10001f);
    }
}

TEST(Matrix4, LookAt) {
    matrix4 m;
    // The target comes before the eye. Looking along f = (0, 0, -1), the right axis (0, 1, 0) x f
    // is (-1, 0, 0); the columns hold right, up and f, and the last row's 4 is -(eye . f).
    m.lookAtUpY({0, 0, 0}, {0, 0, 4});
    const float behind[4][4] = {{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 4, 1}};
    expectRows(m, behind, 1e-6f, "eye at +z");

    // Straight above: (0, 1, 0) is parallel to f, so the up direction falls through to z.
    m.lookAtUpY({0, 0, 0}, {0, 5, 0});
    EXPECT_NEAR(m.m[0][1], 0, 1e-6);
    EXPECT_NEAR(m.m[1][1], 0, 1e-6);
    EXPECT_NEAR(m.m[2][1], 1, 1e-6);
    EXPECT_NEAR(m.m[3][2], 5, 1e-6); // -(eye . f) with f = (0, -1, 0)

    // A general view: the eye maps to the origin and the target onto +z.
    const vec3 eye{1, 2, -3}, target{4, -1, 2};
    m.lookAt(target, eye, {0, 1, 0});
    auto apply = [&m](const vec3& v) {
        vec3 p = transform(v, m);
        return vec3{p.x + m.m[3][0], p.y + m.m[3][1], p.z + m.m[3][2]};
    };
    const vec3 e = apply(eye), t = apply(target);
    EXPECT_NEAR(e.length(), 0, 1e-5);
    EXPECT_NEAR(t.x, 0, 1e-5);
    EXPECT_NEAR(t.y, 0, 1e-5);
    EXPECT_NEAR(t.z, (target - eye).length(), 1e-5);
    EXPECT_GT(apply(eye + vec3{0, 1, 0}).y, 0); // y stays up

    // Up parallel to the view direction falls back to (0, 1, 0).
    m.lookAt({0, 0, 0}, {-5, 0, 0}, {1, 0, 0});
    EXPECT_NEAR(m.m[1][1], 1, 1e-6);
    EXPECT_NEAR(m.m[0][2], 1, 1e-6);
}

TEST(Colour4, ArgbWordAndColourValueOrder) {
    // Components are listed alpha, red, green, blue. Each is multiplied by 255 and truncated, so
    // 0.5 gives 127 (7F) and 0.999 gives 254 (FE). Nothing is clamped, but a negative channel must
    // not disturb its neighbours.
    struct {
        colour4 c;
        std::uint32_t argb;
    } const cases[] = {
        {{1, 1, 0.5f, 0}, 0xFFFF7F00u},         {{0, 0, 0, 0}, 0x00000000u},
        {{0.5f, 0.999f, 0.1f, 1}, 0x7FFE19FFu}, {{2, 1, 1, 1}, 0xFEFFFFFFu}, // alpha 510: bits above 31 lost
        {{1, -0.5f, 0, 0}, 0xFF810000u},                                     // -127 wraps into its low byte
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.c.toArgb(), c.argb) << std::hex << c.argb;

    struct {
        float r, g, b, a;
    } value{};
    // The target structure puts alpha last, so the members must be matched by meaning and not
    // copied in order.
    colour4{0.25f, 0.5f, 0.75f, 1}.toColourValue(value);
    EXPECT_EQ(value.r, 0.5f);
    EXPECT_EQ(value.g, 0.75f);
    EXPECT_EQ(value.b, 1);
    EXPECT_EQ(value.a, 0.25f);
}

} // namespace
