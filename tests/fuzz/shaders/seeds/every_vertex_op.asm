// Every vertex instruction once, with masks, swizzles and modifiers.
vs_2_0
def c200, 1, 0.5, -2, 0
dcl_position v0
dcl_normal v1
dcl_texcoord0 v2
dcl_color v3
mov r0, v0
add r1.xy, r0.yxzw, -c3
sub_sat r2, v1_abs, -c0_abs.w
mad r3, r0, r1.x, r2.zw
mul r4.w, r3, c200
rcp r5.x, r4.w
rsq r5.y, -r4.z
dp3 r6, v1, v1
dp4 r6.z, r0, c7
min r7, r0, r1
max r7.yz, r0, r1
slt r8, r0, c1
sge r8.x, r0, c1
exp r9, r0.x
log r9.y, r0.y
lit r10, r9
dst r10, r9, r8
lrp r11, r0, r1, r2
frc r11, r0
m4x4 r0, v0, c8
m4x3 r0.xyz, v0, c12
m3x4 r0, v1, c16
m3x3 r0.xyz, v1, c20
m3x2 r0.xy, v1, c24
pow r1, r0.x, r0.y
crs r2.xyz, r0, r1
sgn r3, r2, r4, r5
abs r3, -r0
nrm r4, r3
sincos r5.xy, r4.w, c0, c1
mova a0.xy, r5
add r6, c[a0.x + 3], -c[a0.y + 60]_abs.zw
mov oPos, r0
mov oFog, r1.x
mov oPts, v2.x
mov oD0, v3
mov oD1, r2
mov oT5.xz, r3
