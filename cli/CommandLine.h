#pragma once
// What every program of the project does alike on its command line: --version prints
// "PROGRAM VERSION" (the version of the DLL's version resource), and every error is
// one line "PROGRAM: message" on standard error, PROGRAM being the short name, never
// the path the program was started by. Header-only, for programs that use CLI11.
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "KorvelVersion.h"  // target korvel_version

namespace command_line {

constexpr int kExitWrongUsage = 2;

// Names the program (for its usage line) and gives it --version.
inline void Setup(CLI::App& app, const char* program) {
    app.name(program);
    app.set_version_flag("--version", std::string(program) + " " + KORVEL_VERSION_TEXT,
                         "print the program's version and exit");
}

// "PROGRAM: message" on standard error.
inline void Error(const char* program, const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
    std::fflush(stderr);
}

// For options and arguments where an empty value is a mistake (an unset variable in a
// script), never the default.
inline CLI::Validator NotEmpty() {
    return CLI::Validator(
        [](std::string& value) { return value.empty() ? std::string("an empty value is not allowed") : std::string(); },
        "", "NOT EMPTY");
}

// Parses the command line; -1 when it was parsed, else the exit status: 0 after
// --help or --version, 2 after a bad command line (reported in one line).
inline int Parse(CLI::App& app, int argc, char** argv, const char* program) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& failure) {
        if (failure.get_exit_code() == 0) return app.exit(failure);  // --help, --version
        Error(program, std::string(failure.what()) + " (see --help)");
        return kExitWrongUsage;
    }
    return -1;
}

}  // namespace command_line
