// korvel-export: the exercise log of a handheld image or backup as a typed workbook,
// a CSV file of its sets or of its measures, or the HotSync's own export.
//
//   korvel-export [--format xlsx|csv|measures|xls] [--raw-text] [-o FILE] [--clock SECONDS] IMAGE
//
// Exit statuses as every program's (docs/exit-status.md); see exports/ExportCommand.h.
#include <map>
#include <string>

#include <CLI/CLI.hpp>

#include "exports/ExportCommand.h"
#include "cli/CommandLine.h"

// Turns the command line into one exports::Request and hands it to exports::RunExport, whose
// result is the exit status. The options are bound by reference to fields of the request, so
// parsing fills it in place; only the format passes through a local string, translated once
// parsing has succeeded. Nothing is read or written here before the whole command line has been
// accepted.
int main(int argc, char** argv) {
    const char* program = "korvel-export";
    CLI::App app{
        "Writes the Korvel exercise log of a handheld image or backup as a workbook, CSV or the HotSync's "
        "export.",
        program};
    exports::Request request;
    // The keys must stay the same as the IsMember list of --format below: a name accepted there
    // but absent here would make formats.at throw after parsing.
    const std::map<std::string, exports::Format> formats = {
        {"xlsx", exports::Format::kXlsx},
        {"csv", exports::Format::kCsv},
        {"measures", exports::Format::kMeasures},
        {"xls", exports::Format::kXls}};
    // Holds the default when --format is not given, so it too must be a key of the map.
    std::string format = "xlsx";
    app.add_option("IMAGE", request.image,
                   "the handheld: a directory of .pdb/.prc files or one .pdb file, such as a backup "
                   "Backup/Korvel_DB.pdb")
        ->required()
        ->check(command_line::NotEmpty());
    app.add_option("--format", format,
                   "xlsx: a workbook with a sheet and charts per exercise (default); csv: the Log rows for analysis "
                   "tools; measures: a CSV of one row per entry with its computed measures (Est. 1RM, Volume, "
                   "Pace, ...) and New Best marks; xls: the HotSync's own export, byte for byte")
        ->check(CLI::IsMember({"xlsx", "csv", "measures", "xls"}))
        ->type_name("FORMAT");
    app.add_option("-o,--output", request.output,
                   "the file to write, replaced only by a complete new one (through a link: the file it leads "
                   "to); - for standard output (csv, measures and xls) (default: KorvelLog.xlsx, KorvelLog.csv, "
                   "KorvelMeasures.csv or KorvelExport.xls in the current directory)")
        ->type_name("FILE")
        ->check(command_line::NotEmpty());
    app.add_flag("--replace-link", request.replaceLink,
                 "when FILE is a link, replace the link with the new file instead of the file it leads to");
    app.add_flag("-q,--quiet", request.quiet,
                 "say nothing on success: neither the \"Wrote FILE\" line nor, on a terminal, the progress");
    // Accepted here with any format; main does not tie an option to the formats its help names, so
    // such combinations reach RunExport as given.
    app.add_flag("--raw-text", request.rawText,
                 "csv and measures: write every text exactly as stored; without it a text that begins with = + - @, a tab or a "
                 "carriage return gets a leading ' so that no spreadsheet takes it for a formula");
    app.add_option("--units", request.units,
                   "the units of the values as entered, weight,distance,time: kg or lb, km, mi or m, s, min or h "
                   "(such as kg,km,min; a part may be left empty); over the HotSync folder's Korvel.ini, which is "
                   "read when IMAGE is that folder or its Backup/Korvel_DB.pdb")
        ->type_name("UNITS")
        ->check(command_line::NotEmpty());
    app.add_option("--clock", request.clock,
                   "the handheld's clock in seconds since 1 January 1904, as the workbook's creation time "
                   "(default: KORVEL_CLOCK, else now)")
        ->type_name("SECONDS")
        ->check(command_line::NotEmpty());
    app.footer(command_line::kExitStatusFooter);
    command_line::Setup(app, program);
    // Must come after every add_option and add_flag, since only options registered by then are
    // recognised.
    const int parsed = command_line::Parse(app, argc, argv, program);
    // Zero counts as finished too: 0 or more is returned at once as the exit status, and only a
    // negative value goes on to the export.
    if (parsed >= 0) return parsed;
    // Cannot miss: the string is either the default or a value IsMember let through, so "--format
    // measures" gives kMeasures.
    request.format = formats.at(format);
    return exports::RunExport(request, program);
}
