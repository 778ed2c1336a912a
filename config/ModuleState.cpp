/*
 * Keeps the module handles in plain variables without a lock; the count decides whether an attach
 * stores its handle, so one made after the count has returned to 0 replaces both.
 */
#include "config/ModuleState.h"

namespace module_state {
namespace {

std::int32_t attachCount = 0;
HINSTANCE resourceModule = nullptr;
HINSTANCE fileModule = nullptr;

}  // namespace

void ProcessAttach(HINSTANCE instance) {
    if (attachCount == 0) {
        resourceModule = instance;
        fileModule = instance;
    }
    ++attachCount;
}

void ProcessDetach() {
    --attachCount;
}

std::int32_t AttachCount() { return attachCount; }
HINSTANCE ResourceModule() { return resourceModule; }
HINSTANCE FileModule() { return fileModule; }

void Reset() {
    attachCount = 0;
    resourceModule = nullptr;
    fileModule = nullptr;
}

}  // namespace module_state
