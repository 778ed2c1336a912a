#pragma once
// The 16 categories of a handheld database: names, one-byte IDs and changed marks.
#include <cstdint>

class CategoryTable {
public:
    static constexpr int kCount = 16;
    static constexpr int kNameSize = 16;  // 15 characters and the terminator

    CategoryTable();
    virtual ~CategoryTable();

    // Copies at most 15 characters; the stored name is always terminated.
    void SetCategoryName(std::int16_t index, const char* name);
    const char* GetCategoryName(std::int16_t index) const { return names[index]; }
    void SetCategoryId(std::int16_t index, int id) { ids[index] = static_cast<std::uint8_t>(id); }
    std::uint8_t GetCategoryId(std::int16_t index) const { return ids[index]; }
    void SetCategoryDirty(std::int16_t index, int flag) { dirty[index] = static_cast<std::uint8_t>(flag); }
    std::uint8_t GetCategoryDirty(std::int16_t index) const { return dirty[index]; }
    void CopyFrom(const CategoryTable& other);

private:
    char names[kCount][kNameSize];
    std::uint8_t ids[kCount];
    std::uint8_t dirty[kCount];
};
