#pragma once
// Names held in fixed character fields (database, file, subdirectory and category
// names) never run past their field.
#include <cstddef>
#include <cstring>

// Copies at most size - 1 characters of `name` (null: the empty name) into `field` and
// terminates it. The name may already lie in the field.
inline void CopyBoundedName(char* field, std::size_t size, const char* name) {
    std::size_t length = 0;
    if (name != nullptr) {
        while (length < size - 1 && name[length] != '\0') ++length;
        std::memmove(field, name, length);
    }
    field[length] = '\0';
}
