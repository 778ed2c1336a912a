/*
 * Holds category names, IDs and dirty marks in parallel arrays, zeroed at construction. Copying a
 * table goes slot by slot through the setters, so each name is again cut to its field and
 * terminated.
 */
#include "records/CategoryTable.h"

#include <cstring>

#include "records/BoundedName.h"

CategoryTable::CategoryTable() {
    std::memset(names, 0, sizeof names);
    std::memset(ids, 0, sizeof ids);
    std::memset(dirty, 0, sizeof dirty);
}

CategoryTable::~CategoryTable() = default;

void CategoryTable::SetCategoryName(std::int16_t index, const char* name) {
    CopyBoundedName(names[index], kNameSize, name);
}

void CategoryTable::CopyFrom(const CategoryTable& other) {
    for (std::int16_t i = 0; i < kCount; ++i) {
        SetCategoryName(i, other.GetCategoryName(i));
        SetCategoryId(i, other.GetCategoryId(i));
        SetCategoryDirty(i, other.GetCategoryDirty(i));
    }
}
