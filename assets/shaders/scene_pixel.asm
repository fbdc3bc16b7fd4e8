// Scene pixel program: textured rim glow, pixel side.
// k = t1 . t2 (interpolated normal and view direction, not renormalised), rim = (1 - k)^2,
// f = 0.5 rim (s.r + s.g + s.b + s.a), colour = ambient + f (diffuse - ambient). Nothing is
// clamped here: f above 1 carries the colour past the vertex colour.
//
// Constant table:
//   c0       ambient            base colour where the surface faces the viewer
//   c1       (defined below)    (1, 0, 0, 0.5)
//   s0       $tex0              the stage 0 texture
ps_2_0
.creator "zanthopia shaderasm"
.const ambient, c0, 1, float4
.const $tex0, s0, 1, sampler2d

def c1, 1, 0, 0, 0.5

dcl t0.xy                       // 2 t
dcl t1                          // normal
dcl t2                          // direction to the eye
dcl v0                          // diffuse colour
dcl_2d s0

texld r0, t0, s0                // s
dp4 r1.x, t1, t2                // k
add r1.x, c1.x, -r1.x           // 1 - k
mul r1.x, r1.x, r1.x            // rim
dp4 r2.x, r0, c1.x              // s.r + s.g + s.b + s.a
mul r1.x, r1.x, r2.x
mul r1.x, r1.x, c1.w            // f
lrp r0, r1.x, v0, c0            // f (diffuse - ambient) + ambient
mov oC0, r0
