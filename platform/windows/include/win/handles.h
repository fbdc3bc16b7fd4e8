// Window handles: on Windows, USER32's own.
#pragma once

#include "windows/system.h"
