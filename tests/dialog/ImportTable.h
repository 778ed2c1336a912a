#pragma once
// The import table of a loaded module: what it imports, and a way to replace one of its
// imports for a while (how the tests keep the help viewer from starting, or make a
// Windows call fail, without changing the library).
#include <windows.h>

#include <string>
#include <vector>

namespace test {

struct ImportedFunction {
    std::string library;  // as the module names it, e.g. "USER32.dll"
    std::string name;     // empty for an import by ordinal
    unsigned ordinal;     // for an import by ordinal, else 0
};

std::vector<ImportedFunction> Imports(HMODULE module);

// Points `module`'s import of `function` (by name, from `library`) at `replacement`
// for the life of the object.
class ImportPatch {
public:
    ImportPatch(HMODULE module, const char* library, const char* function, void* replacement);
    ~ImportPatch();
    ImportPatch(const ImportPatch&) = delete;
    ImportPatch& operator=(const ImportPatch&) = delete;
    bool Applied() const { return slot != nullptr; }
    void* Original() const { return original; }

private:
    void** slot = nullptr;
    void* original = nullptr;
};

}  // namespace test
