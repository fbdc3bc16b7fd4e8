// Window handles shared by the window, message and dialog stand-ins.
#pragma once

#include "kernel/kernel.h"

using HWND = struct windowHandle*; // a show window or a dialog; opaque
using HICON = struct iconHandle*;
using HCURSOR = struct cursorHandle*;
using HMENU = struct menuHandle*;
