/*
 * Turns a JSON description into a handheld database and a database back into such a description.
 * BuildDatabase checks and converts the members one after another; the first problem is thrown as
 * Invalid and comes back to the caller as an error text. DumpDatabase prefers the readable form of
 * a name, a category block or a record and falls back to hex where that form would not give the
 * same bytes. For the category block it proves this by running CategoryBlock, the build's own
 * code, on what it is about to write. Both directions go over the records once for the exercise
 * names before they convert them, because a log entry may refer to an exercise anywhere in the
 * list.
 */
#include "tools/JsonImage.h"

#include <algorithm>
#include <map>
#include <vector>

#include "korvel/Records.h"
#include "pdb/Image.h"
#include "tools/JsonRecords.h"
#include "tools/JsonValues.h"

namespace tool {
namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;
using pdb::Bytes;

// The category block of a description's "categories" and "categoryFiller".
Bytes CategoryBlock(const json& source) {
    const std::string where = "categories";
    // The member must exist, since indexing a const json by a missing key is undefined.
    // BuildDatabase tests for it first, and DumpDatabase has just put it in.
    const json& list = source[where];
    // The limit also keeps `i` inside the 16 names and IDs and inside the 16 bits of `changed`.
    if (!list.is_array() || list.size() > 16) Fail(where, "must be a list of at most 16 categories");
    korvel::CategoryBlock block;
    // The position in the list is the category's index, the number a record's "category" refers
    // to, so an unused category between two used ones needs an entry of its own.
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string at = where + "[" + std::to_string(i) + "]";
        CheckMembers(list[i], at, {"name", "id", "changed"});
        if (list[i].contains("name")) block.names[i] = HandheldText(list[i]["name"], at + ".name");
        // Counted after the conversion: an é is two bytes in UTF-8 but one here. The 16th byte of
        // a name's place is for the terminator.
        if (block.names[i].size() > 15) {
            Fail(at + ".name", "holds " + std::to_string(block.names[i].size()) +
                                   " bytes in Windows-1252; a category name holds at most 15");
        }
        block.ids[i] = static_cast<std::uint8_t>(UnsignedMember(list[i], "id", at, 255, 0));
        if (list[i].contains("changed")) {
            if (!list[i]["changed"].is_boolean()) Fail(at + ".changed", "must be true or false");
            // One bit per category, the lowest for the first: changes to categories 0 and 3 give
            // 0x0009.
            if (list[i]["changed"].get<bool>()) block.changed = static_cast<std::uint16_t>(block.changed | (1u << i));
        }
    }
    // Read after the names, because their lengths decide how many unused bytes the block has:
    // "Unfiled" with its terminator leaves 8 of its 16 bytes.
    block.filler = FillerOf(source, "", korvel::CategoryGapSize(block), "categoryFiller");
    Bytes bytes;
    std::string why;
    if (!korvel::EncodeCategories(block, bytes, why)) Fail(where, why);
    return bytes;
}

}  // namespace

bool BuildDatabase(const json& source, pdb::PdbFile& out, std::string& error) {
    try {
        const std::string where = "the description";
        CheckMembers(source, where,
                     {"name", "nameField", "type", "creator", "attributes", "version", "modificationNumber",
                      "uniqueIdSeed", "created", "modified", "backedUp", "gap", "categories", "categoryFiller", "appInfo",
                      "sortInfo", "records", "resources"});
        // Filled apart from `out` and moved there at the very end, so a refused description leaves
        // the caller's database as it was.
        pdb::PdbFile file;
        // The two tests are equal when both members are given and when neither is; each case is an
        // error.
        if (source.contains("name") == source.contains("nameField")) Fail(where, "needs either \"name\" or \"nameField\"");
        if (source.contains("name")) {
            const std::string name = HandheldText(source["name"], "name");
            if (name.size() > 31 || name.find('\0') != std::string::npos)
                Fail("name", "a database name holds at most 31 bytes and no zero byte");
            file.SetName(name);
        } else {
            // The raw field is for names whose bytes after the terminator must be kept, which
            // "name" has no way to express.
            const Bytes field = Hex(source["nameField"], "nameField");
            if (field.size() != pdb::kNameFieldSize) Fail("nameField", "must hold exactly 32 bytes");
            for (std::size_t i = 0; i < field.size(); ++i) file.nameField[i] = static_cast<char>(field[i]);
            if (std::find(field.begin(), field.end(), std::uint8_t{0}) == field.end())
                Fail("nameField", "holds no zero byte to end the name");
        }
        if (source.contains("type")) file.type = FourCharCode(source["type"], "type");
        if (source.contains("creator")) file.creator = FourCharCode(source["creator"], "creator");
        // Must be set before IsResourceDatabase is asked below, which decides whether "resources"
        // or "records" is read.
        file.attributes = static_cast<std::uint16_t>(UnsignedMember(source, "attributes", "", 0xFFFF, 0));
        file.version = static_cast<std::uint16_t>(UnsignedMember(source, "version", "", 0xFFFF, 0));
        file.modificationNumber =
            static_cast<std::uint32_t>(UnsignedMember(source, "modificationNumber", "", 0xFFFFFFFFu, 0));
        file.uniqueIdSeed = static_cast<std::uint32_t>(UnsignedMember(source, "uniqueIdSeed", "", 0xFFFFFFFFu, 0));
        if (source.contains("created")) file.creationDate = Date(source["created"], "created");
        if (source.contains("modified")) file.modificationDate = Date(source["modified"], "modified");
        if (source.contains("backedUp")) file.backupDate = Date(source["backedUp"], "backedUp");
        if (source.contains("categories") && source.contains("appInfo"))
            Fail(where, "give \"categories\" or \"appInfo\", not both");
        // Refused because nothing below would read it: the filler is only used while a category
        // block is built.
        if (source.contains("categoryFiller") && !source.contains("categories"))
            Fail("categoryFiller", "goes with \"categories\"");
        if (source.contains("categories")) {
            file.appInfo = CategoryBlock(source);
            // Names and IDs have fixed places in the block, so only the filler can make it too
            // large; the message therefore points there.
            CheckHandheldSize(file.appInfo->size(), "categoryFiller", "makes the category block");
        } else if (source.contains("appInfo")) {
            file.appInfo = Hex(source["appInfo"], "appInfo");
            CheckHandheldSize(file.appInfo->size(), "appInfo", "the block takes");
        }
        if (source.contains("sortInfo")) {
            file.sortInfo = Hex(source["sortInfo"], "sortInfo");
            CheckHandheldSize(file.sortInfo->size(), "sortInfo", "the block takes");
        }
        if (source.contains("gap")) file.gap = Hex(source["gap"], "gap");

        if (file.IsResourceDatabase()) {
            if (source.contains("records")) Fail(where, "a resource database (attribute 0x0001) holds \"resources\"");
            // An absent list counts as an empty one. `none` is a named object so that the
            // reference below binds to it or to the member without copying the list.
            const json none = json::array();
            const auto found = source.find("resources");
            const json& resources = found != source.end() ? *found : none;
            if (!resources.is_array()) Fail("resources", "must be a list");
            for (std::size_t i = 0; i < resources.size(); ++i) {
                const std::string at = "resources[" + std::to_string(i) + "]";
                CheckMembers(resources[i], at, {"type", "id", "hex"});
                if (!resources[i].contains("type") || !resources[i].contains("hex"))
                    Fail(at, "needs a \"type\" and \"hex\"");
                pdb::Resource resource;
                resource.type = FourCharCode(resources[i]["type"], at + ".type");
                resource.id = static_cast<std::uint16_t>(UnsignedMember(resources[i], "id", at, 0xFFFF, 0));
                resource.data = Hex(resources[i]["hex"], at + ".hex");
                CheckHandheldSize(resource.data.size(), at, "the resource takes");
                file.resources.push_back(std::move(resource));
            }
        } else {
            if (source.contains("resources")) Fail(where, "\"resources\" need the resource attribute 0x0001");
            const json none = json::array();
            const auto found = source.find("records");
            const json& records = found != source.end() ? *found : none;
            if (!records.is_array()) Fail("records", "must be a list");
            // Tested before the records are built, so an overlong list is refused without
            // converting it.
            if (records.size() > 65535) Fail("records", "a database holds at most 65535 records");
            // Collected from the whole list first, so that a log entry can name an exercise
            // defined after it.
            const ExerciseNames exercises = CollectExerciseNames(records);
            for (std::size_t i = 0; i < records.size(); ++i)
                file.records.push_back(BuildRecord(records[i], "records[" + std::to_string(i) + "]", exercises));
        }
        if (file.resources.size() > 65535) Fail("resources", "a database holds at most 65535 resources");
        // The file as a whole only of a size the readers take.
        std::uint64_t size = pdb::kHeaderSize + file.gap.size() + (file.appInfo ? file.appInfo->size() : 0) +
                             (file.sortInfo ? file.sortInfo->size() : 0);
        // The sum is kept in 64 bits because it can pass 32: 65,535 records of 65,535 bytes are
        // 4,294,836,225 bytes, and their list entries take it beyond 4,294,967,295.
        for (std::size_t i = 0; i < file.EntryCount(); ++i) {
            size += (file.IsResourceDatabase() ? pdb::kResourceEntrySize : pdb::kRecordEntrySize) + file.BytesOf(i).size;
        }
        if (size > pdb::kMaxDatabaseFileSize) {
            Fail(where, "makes a file of " + std::to_string(size) + " bytes, larger than a handheld database can be (" +
                            std::to_string(pdb::kMaxDatabaseFileSize) + ")");
        }
        out = std::move(file);
        return true;
    } catch (const Invalid& invalid) {
        error = invalid.message;
        return false;
    } catch (const nlohmann::json::exception& failure) {
        error = failure.what();
        return false;
    }
}

ojson DumpDatabase(const pdb::PdbFile& file) {
    ojson out;
    // A fresh file given only the name shows what a build from "name" would store. If the 32 bytes
    // differ, for instance by leftovers after the terminator, the whole field is written as hex so
    // they are not lost.
    pdb::PdbFile plain;
    plain.SetName(file.Name());
    if (plain.nameField == file.nameField) {
        out["name"] = ShownText(file.Name());
    } else {
        out["nameField"] = ToHex(Bytes(file.nameField.begin(), file.nameField.end()));
    }
    out["type"] = FourCharText(file.type);
    out["creator"] = FourCharText(file.creator);
    out["attributes"] = HexNumber(file.attributes, 4);
    out["version"] = file.version;
    out["modificationNumber"] = file.modificationNumber;
    out["uniqueIdSeed"] = file.uniqueIdSeed;
    out["created"] = FormatDate(file.creationDate);
    out["modified"] = FormatDate(file.modificationDate);
    out["backedUp"] = FormatDate(file.backupDate);
    // Left out only when it is the two zero bytes a build assumes. An empty gap is a different
    // value and is written.
    if (file.gap != pdb::Bytes(2, 0)) out["gap"] = ToHex(file.gap);

    korvel::CategoryBlock categories;
    if (file.appInfo) {
        bool decoded = false;
        if (korvel::DecodeCategories(*file.appInfo, categories)) {
            // One past the last category that holds a name, an ID or a changed bit. With only
            // categories 0 and 5 in use this is 6: entries 1 to 4 are listed to keep the
            // positions, 6 to 15 are dropped. With none in use an empty list is still written,
            // since leaving out the member would mean no block at all.
            std::size_t used = 0;
            for (std::size_t i = 0; i < 16; ++i) {
                if (!categories.names[i].empty() || categories.ids[i] != 0 || (categories.changed & (1u << i)))
                    used = i + 1;
            }
            ojson list = ojson::array();
            for (std::size_t i = 0; i < used; ++i) {
                ojson category = {{"name", ShownText(categories.names[i])}, {"id", categories.ids[i]}};
                if (categories.changed & (1u << i)) category["changed"] = true;
                list.push_back(category);
            }
            ojson members = {{"categories", list}};
            if (!categories.filler.empty()) members["categoryFiller"] = ToHex(categories.filler);
            // A block of some other layout may happen to decode as categories, so the members
            // count only if CategoryBlock makes the same bytes from them.
            decoded = Rebuilds(members, *file.appInfo, [](const json& again) { return CategoryBlock(again); });
            if (decoded) {
                // Copied only now, so that a failed attempt leaves nothing in `out` beside
                // "appInfo"; a build refuses the two together.
                for (auto it = members.begin(); it != members.end(); ++it) out[it.key()] = it.value();
            }
        }
        if (!decoded) out["appInfo"] = ToHex(*file.appInfo);
    }
    if (file.sortInfo) out["sortInfo"] = ToHex(*file.sortInfo);

    if (file.IsResourceDatabase()) {
        ojson resources = ojson::array();
        for (const pdb::Resource& resource : file.resources) {
            resources.push_back(
                {{"type", FourCharText(resource.type)}, {"id", resource.id}, {"hex", ToHex(resource.data.OwnBytes())}});
        }
        out["resources"] = resources;
        return out;
    }

    // Log entries name their exercise when exactly one definition carries that ID and
    // no other definition has the same name; otherwise they give the ID.
    ExerciseNames exercises;
    // The reverse of `exercises`: that one finds the IDs that share a name, this one the names
    // that share an ID. Both are needed to tell whether a name is unambiguous.
    std::map<std::uint32_t, std::vector<std::string>> namesOfId;
    for (const pdb::Record& record : file.records) {
        if ((record.attributes & pdb::kRecordCategoryMask) != korvel::kExerciseCategory) continue;
        // Dumped without any names, just to learn whether the record reads as an exercise; one
        // that comes out as hex defines no name. The name is taken as the dump shows it, which is
        // the text a build will look up.
        const ojson dumped = DumpRecord(record, ExerciseNames(), {});
        if (!dumped.contains("exercise")) continue;
        const std::string name = dumped["exercise"]["name"].get<std::string>();
        exercises[name].push_back(record.uniqueId);
        namesOfId[record.uniqueId].push_back(name);
    }
    std::map<std::uint32_t, std::string> exerciseOfId;
    // If 4097 and 4098 are both "Bench Press", neither gets a name here and their log entries give
    // the number; writing the name would leave a build unable to tell which was meant. The lookup
    // in `exercises` adds nothing, as every name here was entered there in the same pass.
    for (const auto& item : namesOfId) {
        if (item.second.size() == 1 && exercises[item.second.front()].size() == 1)
            exerciseOfId[item.first] = item.second.front();
    }
    ojson records = ojson::array();
    // A second pass in file order, possible only now that the names of all definitions are known.
    for (const pdb::Record& record : file.records) records.push_back(DumpRecord(record, exercises, exerciseOfId));
    out["records"] = records;
    return out;
}

}  // namespace tool
