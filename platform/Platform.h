#pragma once
// The one place where the core learns which system it is built for: the real Windows
// API on Windows, our stand-in for the few calls the core makes everywhere else.
#ifdef _WIN32
#include <windows.h>
#else
#include "platform/NativeWindows.h"
#endif
#include "platform/FileIo.h"
