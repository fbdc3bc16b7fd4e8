// Direct3D 9 on Windows: the system's d3d9.dll and its declarations.
#pragma once

#include "windows/system.h"

#include <d3d9.h>

namespace d3d9 {
// The system's Direct3DCreate9. For the program's own tests, with ZANTHOPIA_TEST_FAIL_DEVICE set
// in the environment, the object it returns refuses CreateDevice (D3DERR_NOTAVAILABLE) and answers
// everything else as the system does: a device failing with the DLL present.
IDirect3D9* create(UINT sdkVersion);
} // namespace d3d9

#ifndef ZT_D3D9_IMPLEMENTATION
#define Direct3DCreate9 d3d9::create
#endif
