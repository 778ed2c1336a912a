#pragma once
// The one place where the core learns which system it is built for: the real Windows
// API on Windows, our stand-in for the few calls the core makes everywhere else.
#ifdef _WIN32
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>
constexpr char kPathSeparator = '\\';
// The longest path the ANSI file calls take (MoveFileExA and remove stop at MAX_PATH).
constexpr unsigned kLongestPath = MAX_PATH - 1;
// What a program's file name ends with.
constexpr const char* kProgramSuffix = ".exe";
#else
#include "platform/NativeWindows.h"
constexpr char kPathSeparator = '/';
constexpr unsigned kLongestPath = 4095;
constexpr const char* kProgramSuffix = "";
#endif
