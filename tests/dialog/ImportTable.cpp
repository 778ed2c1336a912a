/*
 * Walks the import table of a module already mapped into the process and swaps single entries of
 * it. The listing and the patch share one walk, which hands a callback the library name, the
 * lookup entry and the address slot of each import. The patch keeps the slot it found and the
 * address it held, and its destructor writes that address back, so the module has to stay loaded
 * for as long as the patch lives.
 */
#include "ImportTable.h"

#include <cstring>

namespace test {
namespace {

const BYTE* Base(HMODULE module) { return reinterpret_cast<const BYTE*>(module); }

const IMAGE_IMPORT_DESCRIPTOR* FirstDescriptor(HMODULE module) {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(Base(module) + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0) return nullptr;
    return reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(Base(module) + directory.VirtualAddress);
}

// Calls `visit(library, lookup entry, address slot)` for every import of the module.
template <typename Visit>
void ForEachImport(HMODULE module, Visit visit) {
    const IMAGE_IMPORT_DESCRIPTOR* descriptor = FirstDescriptor(module);
    if (descriptor == nullptr) return;
    for (; descriptor->Name != 0; ++descriptor) {
        const char* library = reinterpret_cast<const char*>(Base(module) + descriptor->Name);
        // The loader overwrites the FirstThunk array with addresses, so names and ordinals are
        // read from the OriginalFirstThunk array, which keeps them.
        const DWORD lookupRva = descriptor->OriginalFirstThunk != 0 ? descriptor->OriginalFirstThunk
                                                                    : descriptor->FirstThunk;
        const auto* lookup = reinterpret_cast<const IMAGE_THUNK_DATA32*>(Base(module) + lookupRva);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA32*>(const_cast<BYTE*>(Base(module)) + descriptor->FirstThunk);
        // The two arrays run in parallel: the slot at the same index holds the address of the
        // function that the lookup entry names. A zero entry ends the list.
        for (; lookup->u1.AddressOfData != 0; ++lookup, ++slots) {
            visit(library, *lookup, slots);
        }
    }
}

}  // namespace

std::vector<ImportedFunction> Imports(HMODULE module) {
    std::vector<ImportedFunction> imports;
    ForEachImport(module, [&](const char* library, const IMAGE_THUNK_DATA32& entry, IMAGE_THUNK_DATA32*) {
        // An ordinal import has no name record, so the flag is tested before the entry is followed
        // as an offset.
        if (IMAGE_SNAP_BY_ORDINAL32(entry.u1.Ordinal)) {
            imports.push_back({library, "", static_cast<unsigned>(IMAGE_ORDINAL32(entry.u1.Ordinal))});
        } else {
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(Base(module) + entry.u1.AddressOfData);
            imports.push_back({library, reinterpret_cast<const char*>(byName->Name), 0});
        }
    });
    return imports;
}

ImportPatch::ImportPatch(HMODULE module, const char* library, const char* function, void* replacement) {
    ForEachImport(module, [&](const char* name, const IMAGE_THUNK_DATA32& entry, IMAGE_THUNK_DATA32* address) {
        // The walk cannot be stopped early, so once a slot is found the remaining imports are
        // passed over and the first match stands.
        if (slot != nullptr || _stricmp(name, library) != 0 || IMAGE_SNAP_BY_ORDINAL32(entry.u1.Ordinal)) return;
        const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(Base(module) + entry.u1.AddressOfData);
        if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) return;
        slot = reinterpret_cast<void**>(&address->u1.Function);
    });
    // With no match both members stay null: Applied() is false and the destructor does nothing.
    if (slot == nullptr) return;
    DWORD protection = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection);
    original = *slot;
    *slot = replacement;
    // VirtualProtect needs somewhere to store the protection it replaces, so the same variable
    // serves as input and output.
    VirtualProtect(slot, sizeof *slot, protection, &protection);
}

ImportPatch::~ImportPatch() {
    if (slot == nullptr) return;
    DWORD protection = 0;
    // The slot gets back what this patch found in it, whatever it holds now, so two patches of one
    // import must end in reverse order.
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection);
    *slot = original;
    VirtualProtect(slot, sizeof *slot, protection, &protection);
}

}  // namespace test
