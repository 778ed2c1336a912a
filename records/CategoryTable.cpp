#include "records/CategoryTable.h"

#include <cstring>

CategoryTable::CategoryTable() {
    std::memset(names, 0, sizeof names);
    std::memset(ids, 0, sizeof ids);
    std::memset(dirty, 0, sizeof dirty);
}

CategoryTable::~CategoryTable() = default;

void CategoryTable::SetCategoryName(std::int16_t index, const char* name) {
    std::size_t length = 0;
    if (name != nullptr) {
        while (length < kNameSize - 1 && name[length] != '\0') ++length;
        std::memmove(names[index], name, length);  // the name may lie in this table
    }
    names[index][length] = '\0';
}

void CategoryTable::CopyFrom(const CategoryTable& other) {
    for (std::int16_t i = 0; i < kCount; ++i) {
        SetCategoryName(i, other.GetCategoryName(i));
        SetCategoryId(i, other.GetCategoryId(i));
        SetCategoryDirty(i, other.GetCategoryDirty(i));
    }
}
