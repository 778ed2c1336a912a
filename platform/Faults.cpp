/*
 * Looks up injected faults by walking the comma-separated text in place; Has asks through Values,
 * so both parse the environment afresh and match names alike.
 */
#include "platform/Faults.h"

#include <cstdlib>
#include <cstring>

namespace faults {

std::vector<std::string> Values(const char* name) {
    std::vector<std::string> found;
    const char* all = std::getenv("KORVEL_FAULTS");
    if (all == nullptr) return found;
    const std::size_t nameLength = std::strlen(name);
    const char* item = all;
    while (*item != '\0') {
        const char* end = std::strchr(item, ',');
        if (end == nullptr) end = item + std::strlen(item);
        const std::size_t length = static_cast<std::size_t>(end - item);
        // The prefix test alone is not enough: asked for `write`, the item `write-fail=x` passes
        // it, but the next character is `-`, not `=`, so nothing is added.
        if (length >= nameLength && std::strncmp(item, name, nameLength) == 0) {
            if (length == nameLength) {
                found.emplace_back();
            } else if (item[nameLength] == '=') {
                found.emplace_back(item + nameLength + 1, length - nameLength - 1);
            }
        }
        item = (*end == ',') ? end + 1 : end;
    }
    return found;
}

bool Has(const char* name, const char* value) {
    for (const std::string& v : Values(name)) {
        if (value == nullptr || v == value) return true;
    }
    return false;
}

}  // namespace faults
