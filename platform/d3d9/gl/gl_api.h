// The one place the OpenGL layer gets its GL declarations from. Natively libepoxy loads every
// entry point (3.3 core or ES 3.0, whichever context is current); in the browser build the GLES 3
// headers stand in, and only ES 3.0 / WebGL 2 calls exist there. ZT_GL_ES_ONLY builds the layer
// against those headers natively too (a compile check that the ES profile calls nothing else); the
// core profile is then left out.
#pragma once

#if defined(__EMSCRIPTEN__) && !defined(ZT_GL_ES_ONLY)
#define ZT_GL_ES_ONLY 1
#endif

#ifdef ZT_GL_ES_ONLY
#include <GLES3/gl3.h>
#else
#include <epoxy/gl.h>
#endif
