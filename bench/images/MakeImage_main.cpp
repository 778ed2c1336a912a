// korvel-bench-image: writes a large, realistic "Korvel Data" database for the
// HotSync benchmark and the load tests.
//
//   korvel-bench-image --records N [--exercises E] [--seed S] OUT.pdb
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "bench/images/KorvelImage.h"

int main(int argc, char** argv) {
    CLI::App app{"Writes a generated Korvel Data database.", "korvel-bench-image"};
    korvel::ImageShape shape;
    std::string out;
    app.add_option("--records", shape.records, "records, exercises included (at most 65535)")
        ->required()
        ->check(CLI::Range(1u, 65535u));
    app.add_option("--exercises", shape.exercises, "exercise definitions (default 1000)")->check(CLI::Range(1u, 65535u));
    app.add_option("--seed", shape.seed, "random seed (default 1)");
    app.add_option("OUT", out, "the database file to write")->required();
    CLI11_PARSE(app, argc, argv);
    if (shape.exercises > shape.records) {
        std::fprintf(stderr, "korvel-bench-image: --exercises %u exceeds --records %u\n", shape.exercises,
                     shape.records);
        return 2;
    }
    std::string error;
    if (!korvel::MakeKorvelImage(shape).Save(out, error)) {
        std::fprintf(stderr, "korvel-bench-image: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
