// korvel-bench-deflate: the compression floor of a workbook's XML, which
// scripts/bench-workbook.sh measures the workbook against. It reads every file under
// DIR (the members of a workbook, unpacked) into memory, then deflates each alone as
// the library does, with zlib or ISA-L at LEVEL, and prints one line:
//
//   korvel-bench-deflate DIR zlib|isal LEVEL
//   members N in_bytes N out_bytes N ms N.N
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/deflate/DeflateFloor.h"

namespace {

std::vector<std::string> ReadMembers(const std::filesystem::path& directory) {
    std::vector<std::string> members;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        members.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return members;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string deflater = argc == 4 ? argv[2] : "";
    if (argc != 4 || (deflater != "zlib" && deflater != "isal")) {
        std::fprintf(stderr, "usage: korvel-bench-deflate DIR zlib|isal LEVEL\n");
        return 2;
    }
    if (deflater == "isal" && !bench::IsalBuilt()) {
        std::fprintf(stderr, "korvel-bench-deflate: this build has no ISA-L\n");
        return 2;
    }
    const int level = std::atoi(argv[3]);
    const std::vector<std::string> members = ReadMembers(argv[1]);
    std::uint64_t in = 0, out = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& member : members) {
        std::uint32_t crc = 0;
        const std::size_t size = deflater == "zlib" ? bench::DeflateWithZlib(member, level, crc)
                                                    : bench::DeflateWithIsal(member, level, crc);
        if (size == 0 && !member.empty()) {
            std::fprintf(stderr, "korvel-bench-deflate: %s failed at level %d\n", deflater.c_str(), level);
            return 1;
        }
        in += member.size();
        out += size;
    }
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::printf("members %zu in_bytes %llu out_bytes %llu ms %.1f\n", members.size(),
                static_cast<unsigned long long>(in), static_cast<unsigned long long>(out), took.count());
    return 0;
}
