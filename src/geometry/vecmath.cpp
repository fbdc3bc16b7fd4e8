/*
 * Carries out the vector, matrix and colour arithmetic, mostly in double with rounding to float on
 * storing. lookAt builds its view axes from dot3, normalized and cross, and rotate composes its
 * result through multiply. Cross products, lerps and matrix products are complete before they are
 * stored, so the output may be one of the inputs.
 */
#include "geometry/vecmath.h"

#include <cmath>

namespace {
using real = double; // every intermediate result

// A product of two floats is exact in double, so only the additions round.
real dot3(const vec3& a, const vec3& b) {
    return real(a.x) * b.x + real(a.y) * b.y + real(a.z) * b.z;
}
} // namespace

// [SECTION] vec3

float vec3::length() const {
    return float(std::sqrt(dot3(*this, *this)));
}

float vec3::dot(const vec3& other) const {
    return float(dot3(*this, other));
}

vec3& vec3::cross(const vec3& o, vec3& out) const {
    const vec3 result{float(real(y) * o.z - real(z) * o.y), float(real(z) * o.x - real(x) * o.z),
                      float(real(x) * o.y - real(y) * o.x)};
    out = result; // out may be this or other
    return out;
}

vec3& vec3::normalized(vec3& out) const {
    const real squared = dot3(*this, *this);
    // Squares of even the smallest floats do not underflow in double, so this catches the true
    // zero vector and nothing else.
    if (squared == 0) {
        out = vec3{};
        return out;
    }
    const real length = std::sqrt(squared);
    out = vec3{float(x / length), float(y / length), float(z / length)};
    return out;
}

vec3& vec3::normalize(vec3& out) {
    normalized(*this);
    out = *this;
    return out;
}

vec3& vec3::lerp(const vec3& a, const vec3& b, float t, vec3& out) {
    // t is not clamped, so values outside 0..1 extrapolate: from 2 to 4, t = 1.5 gives 5.
    out = vec3{float(a.x + (real(b.x) - a.x) * t), float(a.y + (real(b.y) - a.y) * t),
               float(a.z + (real(b.z) - a.z) * t)};
    return out;
}

vec3& vec3::operator+=(const vec3& other) {
    x += other.x;
    y += other.y;
    z += other.z;
    return *this;
}

vec3& vec3::operator*=(float factor) {
    x *= factor;
    y *= factor;
    z *= factor;
    return *this;
}

// [SECTION] matrix4

void matrix4::identity() {
    for (auto& row : m)
        for (float& v : row)
            v = 0;
    m[0][0] = m[1][1] = m[2][2] = m[3][3] = 1;
}

void matrix4::multiply(matrix4& out, const matrix4& other) const {
    matrix4 product;
    // A row vector multiplied by the product meets this matrix first and other second.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            real sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += real(m[r][k]) * other.m[k][c];
            product.m[r][c] = float(sum);
        }
    out = product;
}

void matrix4::rotate(float ax, float ay, float az) {
    const float cx = float(std::cos(real(ax))), sx = float(std::sin(real(ax)));
    const float cy = float(std::cos(real(ay))), sy = float(std::sin(real(ay)));
    const float cz = float(std::cos(real(az))), sz = float(std::sin(real(az)));
    matrix4 rx, ry, rz;
    // The three matrices start as identities, so only the four entries of each rotation plane are
    // set. With az = pi/2 the first row of rz is about (0, 1, 0): x turns into y.
    rx.m[1][1] = cx, rx.m[1][2] = sx, rx.m[2][1] = -sx, rx.m[2][2] = cx;
    ry.m[0][0] = cy, ry.m[0][2] = -sy, ry.m[2][0] = sy, ry.m[2][2] = cy;
    rz.m[0][0] = cz, rz.m[0][1] = sz, rz.m[1][0] = -sz, rz.m[1][1] = cz;
    matrix4 yx;
    ry.multiply(yx, rx);
    rz.multiply(*this, yx);
}

void matrix4::scaleAxes(float sx, float sy, float sz) {
    const float factor[3] = {sx, sy, sz};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] *= factor[r];
}

void matrix4::perspective(float fov) {
    for (auto& row : m)
        for (float& v : row)
            v = 0;
    m[0][0] = m[1][1] = float(1.0 / std::tan(real(fov) * 0.5));
    m[2][2] = 1.0001f;
    // Copies view z into w, so that the divide by w shrinks distant points.
    m[2][3] = 1.0f;
    m[3][2] = -0.10001f;
}

void matrix4::lookAt(const vec3& target, const vec3& eye, const vec3& up) {
    vec3 f;
    (target - eye).normalized(f);

    // The part of a candidate up direction that is perpendicular to f.
    auto perpendicular = [&f](const vec3& candidate) {
        const real along = dot3(candidate, f);
        return vec3{float(candidate.x - along * f.x), float(candidate.y - along * f.y),
                    float(candidate.z - along * f.z)};
    };
    constexpr float shortest = 0.000001f;
    vec3 upright = perpendicular(up);
    // An up parallel to the view direction has no perpendicular part, so world y and then z stand
    // in. Looking straight down with up = (0, 1, 0) leaves zero twice and settles on z.
    if (upright.length() < shortest) upright = perpendicular(vec3{0, 1, 0});
    if (upright.length() < shortest) upright = perpendicular(vec3{0, 0, 1});
    if (upright.length() < shortest) return; // no usable up: the matrix stays as it was

    vec3 u, r;
    upright.normalized(u);
    // The order of the factors sets the handedness: u = (0, 1, 0) and f = (0, 0, 1) give r = (1,
    // 0, 0).
    u.cross(f, r);

    identity();
    m[0][0] = r.x, m[0][1] = u.x, m[0][2] = f.x, m[0][3] = 0;
    m[1][0] = r.y, m[1][1] = u.y, m[1][2] = f.y, m[1][3] = 0;
    m[2][0] = r.z, m[2][1] = u.z, m[2][2] = f.z, m[2][3] = 0;
    // The axes stand in the columns, so these dot products move the eye to the origin of view
    // space.
    m[3][0] = float(-dot3(eye, r)), m[3][1] = float(-dot3(eye, u)), m[3][2] = float(-dot3(eye, f));
    m[3][3] = 1;
}

void matrix4::lookAtUpY(const vec3& target, const vec3& eye) {
    lookAt(target, eye, vec3{0, 1, 0});
}

// [SECTION] colour4

std::uint32_t colour4::toArgb() const {
    // Truncation toward zero, then two's-complement bit patterns: out-of-range channels wrap.
    const auto channel = [](float v) { return std::uint32_t(std::int64_t(real(v) * 255)); };
    // The masks keep a channel from spilling into its neighbours: 0.5 gives 127, while 2.0 gives
    // 510 and keeps 254.
    return (channel(a) << 24) + ((channel(r) & 0xFF) << 16) + ((channel(g) & 0xFF) << 8) +
           (channel(b) & 0xFF);
}
