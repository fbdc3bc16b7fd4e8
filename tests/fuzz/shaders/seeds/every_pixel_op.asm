// Every pixel instruction once, with all sampler kinds.
ps_2_x
.const ambient, c0, 1, float4
.const $tex0, s0, 1, sampler2d
def c31, 1, 2, 3, 4
dcl t0.xy
dcl t7
dcl v0
dcl v1.xyz
dcl_2d s0
dcl_cube s3
dcl_volume s15
texld r0, t0, s0
texldp r1, t7, s3
texldb_pp r2, r0, s15
texkill t7
texkill r1
cmp r3, r0, v0, v1
dp2add r4, r0, r1, c31.z
sincos r5.xy, r4.x, c0, c1
mul_centroid r5, r0, c4
lrp r6, r5, r4, r3
mov oC0, r6
mov oDepth, r4.x
