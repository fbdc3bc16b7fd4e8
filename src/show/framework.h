// Everything the show's own code calls: the display framework, geometry, texture programs, music
// and the Direct3D 9 and USER32 stand-ins. One place to see the show's dependencies.
#pragma once

#include "d3d9/d3d9.h"
#include "display/device.h"
#include "display/dxindexbuffer.h"
#include "display/dxvertexbuffer.h"
#include "display/screenquads.h"
#include "display/texture.h"
#include "geometry/isovolume.h"
#include "geometry/mesh.h"
#include "geometry/meshgenerator.h"
#include "geometry/vecmath.h"
#include "texgen/textatlas.h"
#include "win/window.h"
