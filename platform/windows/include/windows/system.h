// The Windows headers as every platform header of the Windows build takes them: windows.h without
// the min and max macros (the show's code uses std::min and std::max).
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "windows/cruntime.h"

// The show names resources with MAKEINTRESOURCEA both of a number (102) and of a system id that the
// headers already made a resource name (IDI_HAND, IDC_ARROW). The system's macro narrows its
// argument to WORD, which C++ refuses for a pointer; this one takes both and yields the same name.
#undef MAKEINTRESOURCEA
#define MAKEINTRESOURCEA(id) (reinterpret_cast<LPSTR>((ULONG_PTR)(id)))
