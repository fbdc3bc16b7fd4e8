// GDI32 on Windows: the system's memory contexts, DIB sections, fonts ("Tahoma" is the system's
// own face) and text output.
#pragma once

#include "windows/system.h"
