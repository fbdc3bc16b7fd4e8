// Vector, matrix and colour kit of the show.
//
//   vec3      three 32-bit floats (points, directions, normals)
//   matrix4   4 x 4 floats, row-major, row vectors (v' = v x M): the layout of D3DMATRIX, so a
//             matrix4 goes straight to SetTransform and to shader constant registers
//   colour4   four floats in the order a, r, g, b, nominally 0..1
//
// Storage is float; every expression is evaluated in double and rounded once when stored.
// Trigonometry and square roots are the C library's double-precision functions.
// Geometry is left-handed (x right, y up, z into the screen); angles are radians.
// Nothing here allocates, keeps state or fails.
#pragma once

#include <cstdint>

// [SECTION] vec3
class vec3 {
  public:
    float x = 0, y = 0, z = 0;

    float length() const;                            // sqrt(x^2 + y^2 + z^2)
    float dot(const vec3& other) const;              // x*o.x + y*o.y + z*o.z
    vec3& cross(const vec3& other, vec3& out) const; // out = this x other; returns out
    vec3& normalized(vec3& out) const;               // this / length, or (0, 0, 0) for a zero vector
    vec3& normalize(vec3& out);                      // normalized into both this and out; returns out
    static vec3& lerp(const vec3& a, const vec3& b, float t, vec3& out); // out = a + (b - a) t

    vec3& operator+=(const vec3& other);
    vec3& operator*=(float factor);
};

inline vec3 operator+(const vec3& a, const vec3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline vec3 operator-(const vec3& a, const vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline vec3 operator-(const vec3& a) {
    return {-a.x, -a.y, -a.z};
}
inline vec3 operator*(const vec3& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline bool operator==(const vec3& a, const vec3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// [SECTION] matrix4
class matrix4 {
  public:
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}; // m[r][c] = m(r+1)(c+1)

    void identity();
    // out = this x other; built in a temporary, so out may be this or other.
    void multiply(matrix4& out, const matrix4& other) const;
    // The whole matrix (translation included) becomes Rz(az) x Ry(ay) x Rx(ax): a row vector is
    // turned about z first, then y, then x.
    void rotate(float ax, float ay, float az);
    // Pre-multiplication by diag(sx, sy, sz, 1): rows 1-3 scaled, column 4 and row 4 kept.
    void scaleAxes(float sx, float sy, float sz);
    // Left-handed projection with no aspect term; fov in radians (the show's 90.4 is taken as is).
    // Maps view depth 0.1 to 0 and 1000.1 to 1.
    void perspective(float fov);
    // View matrix looking from eye at target (target first). Leaves the matrix unchanged when no
    // up direction can be found.
    void lookAt(const vec3& target, const vec3& eye, const vec3& up);
    void lookAtUpY(const vec3& target, const vec3& eye);

    const float* data() const { return &m[0][0]; }
};
static_assert(sizeof(matrix4) == 64, "matrix4 must keep the D3DMATRIX layout");

// [SECTION] colour4
class colour4 {
  public:
    float a = 0, r = 0, g = 0, b = 0;

    // Writes (r, g, b, a) into anything shaped like D3DCOLORVALUE (members r, g, b, a).
    template <typename colourValue> colourValue& toColourValue(colourValue& out) const {
        out.r = r;
        out.g = g;
        out.b = b;
        out.a = a;
        return out;
    }
    // 0xAARRGGBB from the truncated products with 255; alpha bits above bit 31 are lost.
    std::uint32_t toArgb() const;
};
