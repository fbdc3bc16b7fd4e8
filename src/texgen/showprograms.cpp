#include "texgen/showprograms.h"

// Bytes exactly as stored in the show; indentation in the comments follows the trees.
const std::uint8_t surfaceTexProgram[13] = {
    0x0c, 0x18, 0x55, 0x01, // red:   texFractalNoise seed 24, grid 32 x 32, five octaves
    0x0c, 0x5d, 0x66, 0x01, // green: texFractalNoise seed 93, grid 64 x 64, five octaves
    0x0c, 0xe4, 0x66, 0x01, // blue:  texFractalNoise seed 228, grid 64 x 64, five octaves
    0x00,                   // alpha: texClear
};

const std::uint8_t blobDetailTexProgram[16] = {
    0x1e, 0x00, 0x45,       // red:   texLevel 0..69 of
    0x46, 0xdb, 0x03, 0x17, //          texCells seed 219, mode 3, 23 points -> slot 0
    0x1e, 0x00, 0x99, 0x80, // green: texLevel 0..153 of slot 0
    0x1e, 0x00, 0xa3, 0x80, // blue:  texLevel 0..163 of slot 0
    0x00,                   // alpha: texClear
};

const std::uint8_t spriteTexProgram[22] = {
    0x1e, 0x00, 0x4b,       // red:   texLevel 0..75 of
    0x58, 0x08,             //          texBlur 8 passes -> slot 0, of
    0x16, 0x01,             //            texCurve 1 (smooth step) of
    0x16, 0x00,             //              texCurve 0 (sine) of
    0x16, 0x00,             //                texCurve 0 (sine) of
    0x04, 0x02,             //                  texRadialGlow 2
    0x1e, 0x00, 0x8e, 0x80, // green: texLevel 0..142 of slot 0
    0x1e, 0x00, 0xf3, 0x80, // blue:  texLevel 0..243 of slot 0
    0x00,                   // alpha: texClear
};

const std::uint8_t displacementTexProgram[16] = {
    0x58, 0x06,             // red:   texBlur 6 passes -> slot 0, of
    0x0d, 0x99, 0x9e, 0x6b, //          texDisplace, both maps direct, strengths 158 and 107, of
    0x58, 0x04,             //            source: texBlur 4 passes -> slot 1, of
    0x02, 0xa6, 0x01,       //              texPlasma seed 166, roughness 1
    0x81,                   //            x map: slot 1
    0x81,                   //            y map: slot 1
    0x80,                   // green: slot 0
    0x80,                   // blue:  slot 0
    0x00,                   // alpha: texClear
};
