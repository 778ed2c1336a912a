#pragma once
// What every program of the project does alike on its command line: --version prints
// "PROGRAM VERSION" (the version of the DLL's version resource), and every error is
// one line "PROGRAM: message" on standard error, PROGRAM being the short name, never
// the path the program was started by. Header-only, for programs that use CLI11.
#include <algorithm>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "KorvelVersion.h"  // target korvel_version
#include "charset/ShownText.h"
#include "platform/System.h"

namespace command_line {

// One table of exit statuses for every program (docs/exit-status.md).
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;      // the work failed: an input read but unusable, a write, a logged failure
constexpr int kExitWrongUsage = 2;  // refused before any work: usage, or a path missing or of the wrong kind

// The --help footer every program ends with, in the table's words.
constexpr const char* kExitStatusFooter =
    "Exit status: 0 done; 1 the work failed (an input read but unusable: damaged, or not the exercise log; a write "
    "that failed; a HotSync that logged a failure); 2 refused before any work (a mistyped option, a missing or empty "
    "argument; an input or output path that is missing, of the wrong kind, or the input itself).";

// Names the program (for its usage line) and gives it --version.
inline void Setup(CLI::App& app, const char* program) {
    app.name(program);
    app.set_version_flag("--version", std::string(program) + " " + KORVEL_VERSION_TEXT,
                         "print the program's version and exit");
}

// "PROGRAM: message" on standard error, on one line: the message may carry texts of
// an input, each shown safely (charset/ShownText.h).
inline void Error(const char* program, const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", program, charset::ShownText(message, platform::TextIsUtf8()).c_str());
    std::fflush(stderr);
}

// For options and arguments where an empty value is a mistake (an unset variable in a
// script), never the default.
inline CLI::Validator NotEmpty() {
    return CLI::Validator(
        [](std::string& value) { return value.empty() ? std::string("an empty value is not allowed") : std::string(); },
        "", "NOT EMPTY");
}

// The number of single-character edits between two words.
inline std::size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Of `known`, the word closest to `word`, when it is close enough to be what was meant;
// else empty.
inline std::string Nearest(const std::string& word, const std::vector<std::string>& known) {
    std::string best;
    std::size_t bestDistance = std::max<std::size_t>(2, word.size() / 3) + 1;
    for (const std::string& candidate : known) {
        const std::size_t distance = EditDistance(word, candidate);
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

// Every option name `app` and its subcommands take ("--format", "-o"), and the names
// of its subcommands.
inline void KnownNames(const CLI::App& app, std::vector<std::string>& options, std::vector<std::string>& commands) {
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& name : option->get_lnames()) options.push_back("--" + name);
        for (const std::string& name : option->get_snames()) options.push_back("-" + name);
    }
    for (const CLI::App* command : app.get_subcommands({})) {
        commands.push_back(command->get_name());
        std::vector<std::string> unused;
        KnownNames(*command, options, unused);
    }
}

// What was mistyped on a command line that did not parse, named alone, with the valid
// name nearest to it; empty when no word of it is an unknown option or command (the
// parser's own message then says what is wrong).
inline std::string Mistyped(const CLI::App& app, int argc, char** argv) {
    std::vector<std::string> options, commands;
    KnownNames(app, options, commands);
    bool firstWord = true;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--") break;  // what follows is never an option
        const bool option = word.size() > 1 && word[0] == '-' && !(word[1] >= '0' && word[1] <= '9');
        if (option) {
            // "--name=value" and "-ovalue" are the option "--name" and "-o".
            std::string name = word.compare(0, 2, "--") == 0 ? word.substr(0, word.find('=')) : word.substr(0, 2);
            if (std::find(options.begin(), options.end(), name) != options.end()) continue;
            std::vector<std::string> longNames;
            std::copy_if(options.begin(), options.end(), std::back_inserter(longNames),
                         [](const std::string& known) { return known.size() > 2; });
            const std::string nearest = Nearest(name, longNames);
            return "unknown option " + name + (nearest.empty() ? "" : "; did you mean " + nearest + "?");
        }
        if (firstWord && !commands.empty() &&
            std::find(commands.begin(), commands.end(), word) == commands.end()) {
            const std::string nearest = Nearest(word, commands);
            return "unknown command " + word + (nearest.empty() ? "" : "; did you mean " + nearest + "?");
        }
        firstWord = false;
    }
    return std::string();
}

// Parses the command line; -1 when it was parsed, else the exit status: 0 after
// --help or --version, 2 after a bad command line (reported in one line).
inline int Parse(CLI::App& app, int argc, char** argv, const char* program) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& failure) {
        if (failure.get_exit_code() == 0) return app.exit(failure);  // --help, --version
        // A mistyped name, rather than the parser's account of what it then made of the
        // words around it.
        const std::string mistyped = Mistyped(app, argc, argv);
        Error(program, (mistyped.empty() ? std::string(failure.what()) : mistyped) + " (see --help)");
        return kExitWrongUsage;
    }
    unsigned codePage = 0;
    const std::string lost = platform::ArgumentOutsideCodePage(codePage);
    if (!lost.empty()) {
        Error(program, lost + ": holds characters that this system's code page " + std::to_string(codePage) +
                           " cannot hold, and the HotSync host and its programs name files in it: give a name "
                           "without them");
        return kExitWrongUsage;
    }
    return -1;
}

}  // namespace command_line
