// The spreadsheet export of a large handheld image, and the real formatter alone.
//
// The image: 1,000 exercises and 64,000 log entries (65,000 records), each entry with
// one to four sets of a few per-set real columns and a Reps column, some 200,000 reals.
// The export writes to a directory under $TMPDIR (default /tmp); every run ends with
// the file store's flush to disk and atomic replacement.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "korvel/HotSyncTexts.h"
#include "output/ExportFile.h"
#include "korvel/Layout.h"
#include "output/RealFormat.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void PutWord(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}

void PutDWord(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

void PutReal(Bytes& b, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(bits >> (56 - 8 * i)));
}

// Values as a log holds them: weights, distances, times with a few decimals.
double TypicalValue(std::mt19937& random) {
    switch (random() % 4) {
    case 0: return 20 + static_cast<double>(random() % 4000) / 4;          // 20 .. 1020 in quarters
    case 1: return static_cast<double>(random() % 1000000) / 1000;        // 0 .. 1000, 3 decimals
    case 2: return 1 + static_cast<double>(random() % 100000000) / 1e4;   // 1 .. 10001
    default: return static_cast<double>(random() % 3600) / 7;             // long expansions
    }
}

// Per-set real columns (mask byte, bit) an exercise may record; Reps is always there.
const std::pair<unsigned, std::uint8_t> kRealColumns[] = {
    {0, 0x40}, {0, 0x20}, {0, 0x10}, {1, 0x40}, {1, 0x20}, {1, 0x10}, {2, 0x80}};
constexpr unsigned kRepsByte = 1;
constexpr std::uint8_t kRepsBit = 0x02;

// A record holder that hands its list to each export and takes it back afterwards.
class Image {
public:
    Image(int records, int exercises) {
        std::mt19937 random(static_cast<std::uint32_t>(records * 31 + exercises));
        std::vector<Bytes> masks;
        for (int e = 0; e < exercises; ++e) {
            Bytes data(35, 0);
            const unsigned columns = 1 + random() % 2;
            for (unsigned c = 0; c < columns; ++c) {
                const auto& column = kRealColumns[random() % 7];
                data[10 + column.first] |= column.second;
            }
            data[10 + kRepsByte] |= kRepsBit;
            masks.emplace_back(data.begin() + 10, data.begin() + 14);
            const std::string name = "Exercise " + std::to_string(e);
            data.insert(data.end(), name.begin(), name.end());
            data.push_back(0);
            Add(0x00A00000u + static_cast<std::uint32_t>(e), korvel::kExerciseCategory, data);
        }
        for (int i = exercises; i < records; ++i) {
            const unsigned exercise = random() % static_cast<unsigned>(exercises);
            const Bytes& mask = masks[exercise];
            const std::uint16_t sets = static_cast<std::uint16_t>(1 + random() % 4);
            Bytes data(44, 0);
            PutWord(data, 6, 302);
            PutDWord(data, 8, 0xBA000000u + random() % 0x4000000u);
            PutDWord(data, 12, 0x00A00000u + exercise);
            PutWord(data, 30, sets);
            for (int b = 0; b < 4; ++b) data[32 + b] = mask[b];
            // Values in column order: the per-set reals, then Reps.
            for (const auto& column : kRealColumns) {
                if ((mask[column.first] & column.second) == 0) continue;
                for (unsigned s = 0; s < sets; ++s) PutReal(data, TypicalValue(random));
            }
            for (unsigned s = 0; s < sets; ++s) {
                data.push_back(0);
                data.push_back(static_cast<std::uint8_t>(1 + random() % 20));
            }
            Add(0x00C00000u + static_cast<std::uint32_t>(i), korvel::kLogCategory, data);
            reals += (data.size() - 44 - 2 * sets) / 8;
        }
    }

    DesktopFile& Holder() { return holder; }
    std::size_t Reals() const { return reals; }

private:
    void Add(std::uint32_t id, std::uint16_t category, const Bytes& data) {
        SyncRecord record;
        record.SetRecordId(id);
        record.SetCategory(category);
        record.SetData(data.data(), static_cast<std::uint16_t>(data.size()));
        holder.GetRecords().Add(record);
    }

    DesktopFile holder;  // any manager would do; this one frees its records at the end
    std::size_t reals = 0;
};

// One image per size for the whole program: building a list of 65,000 records is slow.
Image& ImageOf(int records, int exercises) {
    static std::map<std::pair<int, int>, std::unique_ptr<Image>> images;
    auto& image = images[{records, exercises}];
    if (!image) image = std::make_unique<Image>(records, exercises);
    return *image;
}

class ExportDirectory {
public:
    ExportDirectory() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/korvel-bench-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) != nullptr) path = name.data();
    }
    ~ExportDirectory() {
        if (path.empty()) return;
        unlink((path + "/" + korvel::kExportFileName).c_str());
        rmdir(path.c_str());
    }
    const std::string& Path() const { return path; }

private:
    std::string path;
};

void BM_Export(benchmark::State& state) {
    Image& image = ImageOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    ExportDirectory directory;
    SyncProperties properties = {};
    std::strncpy(properties.userDirectory, directory.Path().c_str(), sizeof properties.userDirectory - 1);
    long long bytes = 0;
    for (auto _ : state) {
        ExportFile file;
        file.SetSyncProperties(&properties);
        file.SetFileName(korvel::kExportFileName);
        file.TakeRecords(image.Holder().GetRecords());
        if (!file.WriteExport()) state.SkipWithError("the export was not written");
        image.Holder().TakeRecords(file.GetRecords());
        state.PauseTiming();
        if (FILE* written = std::fopen((directory.Path() + "/" + korvel::kExportFileName).c_str(), "rb")) {
            std::fseek(written, 0, SEEK_END);
            bytes = std::ftell(written);
            std::fclose(written);
        }
        state.ResumeTiming();
    }
    state.counters["records"] = static_cast<double>(state.range(0));
    state.counters["reals"] = static_cast<double>(image.Reals());
    state.counters["file_bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * state.range(0));  // records per second
}
// Records and exercises: ten times the records should cost ten times as much, and
// more exercises over as many records should cost no more.
BENCHMARK(BM_Export)->Args({6500, 100})->Args({65000, 1000})->Args({65000, 10000})->Unit(benchmark::kMillisecond);

std::vector<double> TypicalValues() {
    std::mt19937 random(7);
    std::vector<double> values(4096);
    for (double& v : values) v = TypicalValue(random);
    return values;
}

void BM_FormatRealText(benchmark::State& state) {
    const std::vector<double> values = TypicalValues();
    char text[kRealTextSize];
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormatRealText(values[i++ & 4095], text));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatRealText);

void BM_FormatRealTextExact(benchmark::State& state) {
    const std::vector<double> values = TypicalValues();
    char text[kRealTextSize];
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormatRealTextExact(values[i++ & 4095], text));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatRealTextExact);

}  // namespace
