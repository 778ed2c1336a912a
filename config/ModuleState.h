#pragma once
// The conduit's only process-wide state: set by the library's process attach, read by
// every entry that loads a resource or looks for the library's own file.
#include <cstdint>

#include "platform/Platform.h"

namespace module_state {

// The first attach stores the handle in both slots; every attach counts.
void ProcessAttach(HINSTANCE instance);
// Counts down; the handles stay.
void ProcessDetach();

std::int32_t AttachCount();
// Where string resource 1 and the dialogs are loaded from.
HINSTANCE ResourceModule();
// Whose file path locates the help file.
HINSTANCE FileModule();

// Back to the state at load (tests only).
void Reset();

}  // namespace module_state
