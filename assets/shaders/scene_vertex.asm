// Scene vertex program: textured rim glow, vertex side.
// Per vertex: clip position, twice the texture coordinates, the normal turned into world
// orientation (not normalised) and the unit direction from the surface point to the eye.
//
// Constant table:
//   c0..c3   matWorldViewProj   world x view x projection, row i in c(i)
//   c4..c7   matWorld           world matrix, row i in c(4 + i)
//   c8..c11  matNormalWorld     world matrix without translation; rows c8..c10 are read
//   c12      cameraPosition     eye position (all four components take part in the distance)
//   c13      color              surface colour
vs_2_0
.creator "zanthopia shaderasm"
.const matWorldViewProj, c0, 4, float4x4
.const matWorld, c4, 4, float4x4
.const matNormalWorld, c8, 4, float4x4
.const cameraPosition, c12, 1, float4
.const color, c13, 1, float4

dcl_position v0                 // (x, y, z, 1)
dcl_normal v1
dcl_texcoord v2                 // two floats

// clip position = p x matWorldViewProj (row vector times matrix)
mul r0, v0.x, c0
mad r0, v0.y, c1, r0
mad r0, v0.z, c2, r0
mad oPos, v0.w, c3, r0

// texture coordinates 0 = 2 t
add oT0.xy, v2, v2

// texture coordinates 1 = n x matNormalWorld (first three rows)
mul r1, v1.x, c8
mad r1, v1.y, c9, r1
mad oT1, v1.z, c10, r1

// world position, then d = cameraPosition - w over four components
mul r2, v0.x, c4
mad r2, v0.y, c5, r2
mad r2, v0.z, c6, r2
mad r2, v0.w, c7, r2
add r2, c12, -r2

// texture coordinates 2 = d / sqrt(d . d)
dp4 r3.x, r2, r2
rsq r3.x, r3.x
mul oT2, r2, r3.x

mov oD0, c13
