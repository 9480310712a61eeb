// windows.h as every Windows part of the tree includes it: without the min and max macros
// that clash with standard C++, and without the rarely used parts. Windows only.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif
