#pragma once
// The one place where the core learns which system it is built for: the real Windows
// API on Windows, our stand-in for the few calls the core makes everywhere else.
#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <share.h>
#include <windows.h>
constexpr char kPathSeparator = '\\';
#else
#include "platform/NativeWindows.h"
constexpr char kPathSeparator = '/';
#endif
