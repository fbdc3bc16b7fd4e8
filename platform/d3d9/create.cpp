// Direct3DCreate9 and the choice of implementation behind it.
#include "d3d9/implementation.h"

namespace d3d9gl {
IDirect3D9* createDirect3D(UINT sdkVersion); // gl/direct3d.cpp
}

namespace {
d3d9::factory selectedFactory = nullptr;
void* selectedContext = nullptr;
} // namespace

void d3d9::selectImplementation(factory create, void* context) {
    selectedFactory = create;
    selectedContext = context;
}

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
    // 31 and 32 are the versions of the headers the interfaces were published with.
    if (sdkVersion != 31 && sdkVersion != 32) return nullptr;
    if (selectedFactory) return selectedFactory(sdkVersion, selectedContext);
    return d3d9gl::createDirect3D(sdkVersion);
}
