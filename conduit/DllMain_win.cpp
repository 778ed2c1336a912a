// The library's process and thread notifications.
#include <windows.h>

#include "config/ModuleState.h"

// Thread notifications match neither branch and do nothing; TRUE is returned for every reason, so
// attaching never refuses the load.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        module_state::ProcessAttach(instance);
    } else if (reason == DLL_PROCESS_DETACH) {
        module_state::ProcessDetach();
    }
    return TRUE;
}
