#pragma once
// A handheld user's settings, declared once in Korvel.ini in that user's HotSync folder
// (beside KorvelLog.xlsx), and the --units option over them:
//
//   [units]
//   weight=kg        ; kg or lb
//   distance=km      ; km, mi or m
//   time=min         ; s, min or h
//
// Any of the three may be left out. A ; or a # begins a comment, on a line of its own or
// after a value; names and values are read without regard to case; other sections are
// left to later versions.
#include <string>
#include <vector>

#include "training/Units.h"

namespace exports {

constexpr const char* kSettingsFileName = "Korvel.ini";

// The units the file at `path` declares; a file that does not exist declares none. Each
// line that cannot be used (a unit that is none, a setting that is not known, a file
// that cannot be read) adds one message to `warnings`, naming the file and the line and
// saying what is allowed; the others still count.
training::Units ReadSettingsFile(const std::string& path, std::vector<std::string>& warnings);

// --units WEIGHT,DISTANCE,TIME ("kg,km,min"; a part may be empty: the file's stands).
// False, with `error`, for a part that is no unit of its kind.
bool ParseUnitsOption(const std::string& text, training::Units& given, std::string& error);

// `file`'s units with each unit that `given` declares over it.
training::Units Overlay(training::Units file, const training::Units& given);

}  // namespace exports
