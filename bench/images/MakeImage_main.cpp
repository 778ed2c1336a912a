// korvel-bench-image: writes a large, realistic "Korvel Data" database for the
// HotSync benchmark and the load tests.
//
//   korvel-bench-image --records N [--exercises E] [--seed S] OUT.pdb
#include <string>

#include <CLI/CLI.hpp>

#include "bench/images/KorvelImage.h"
#include "cli/CommandLine.h"
#include "cli/OutputFile.h"

int main(int argc, char** argv) {
    const char* program = "korvel-bench-image";
    CLI::App app{"Writes a generated Korvel Data database.", program};
    // The member initialisers of ImageShape supply the values for --exercises and --seed when
    // these are not given.
    korvel::ImageShape shape;
    std::string out;
    app.add_option("--records", shape.records, "records, exercises included (at most 65535)")
        ->required()
        ->check(CLI::Range(1u, 65535u));
    app.add_option("--exercises", shape.exercises, "exercise definitions (default 1000)")->check(CLI::Range(1u, 65535u));
    app.add_option("--seed", shape.seed, "random seed (default 1)");
    app.add_option("OUT", out, "the database file to write")->required();
    command_line::Setup(app, program);
    // A result of 0 or more is the exit code to end with at once; a negative one means that the
    // program goes on.
    const int parsed = command_line::Parse(app, argc, argv, program);
    if (parsed >= 0) return parsed;
    // The range checks look at one option at a time, so the comparison of the two is made here. It
    // also catches the default: --records 500 alone is refused, because exercises is then 1,000.
    // MakeKorvelImage would quietly lower the number instead.
    if (shape.exercises > shape.records) {
        command_line::Error(program, "--exercises " + std::to_string(shape.exercises) + " exceeds --records " +
                                         std::to_string(shape.records));
        return command_line::kExitWrongUsage;
    }
    std::string error;
    // The whole image is built and serialised before the output file is touched.
    const pdb::Bytes bytes = korvel::MakeKorvelImage(shape).Serialize();
    if (!command_line::ReplaceFile(out, bytes.data(), bytes.size(), error)) {
        command_line::Error(program, error);
        return 1;
    }
    return 0;
}
