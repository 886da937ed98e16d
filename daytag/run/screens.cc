/*
 * Writes fixed texts and values from the settings as lines on a Console, and changes no setting.
 * The box is stored once with its drawing characters, and both help texts go through the same
 * writer, which maps each line to ASCII on its way out when utf8 is false. The settings report
 * picks its sentences by enum value, so its switches and table must stay in step with those enums.
 * Nothing is kept between calls.
 */
#include "daytag/run/screens.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "daytag/cli/long_options.h"

namespace daytag {
namespace {

// clang-format off: the box is kept one line of source per screen line.
constexpr std::array<std::string_view, 23> kHelpScreen = {
    "╒══════════════════════════════════════════════════════════════════════╕",
    "│         DAYTAG  [FileSpec]  <Command line switches>                  │",
    "│                                                                      │",
    "│[FileSpec] = Any valid DOS file specification.  Wild cards are        │",
    "│             allowed.                                                 │",
    "├───────┬────────────────────────┬─────────────────────────────────────┤",
    "│Switch │   Meaning              │ Parameters                          │",
    "├───────┼────────────────────────┼─────────────────────────────────────┤",
    "│/M,-M  │   Move renamed file    │ Directory to move to                │",
    "│/C,-C  │   Copy renamed file    │ Directory to copy to                │",
    "│/L,-L  │   Log file tracking    │ Name of log file                    │",
    "│/A,-A  │   Overwrite Log File ? │ A = Append to existing, O=Overwrite │",
    "│/V,-V  │   Date format to use   │ 1 to 6, See documentation           │",
    "│/E,-E  │   New extension to use │ Name of new extension               │",
    "│/D,-D  │   Use default Values   │ (none)                              │",
    "│/S,-S  │   display defaults     │ (none)                              │",
    "│/?,-?  │   This Help Screen     │ (none)                              │",
    "╞═══════╧════════════════════════╧═════════════════════════════════════╡",
    "│Note that all switches must be separated by spaces, and that          │",
    "│parameters must be separated be \"=\" signs. For Example :              "
    "│",
    "│                                                                      │",
    "│        DAYTAG D:\\*.QWK /M=C:\\*.QWK /L=C:\\DOS\\ZELT.DAT /A=O /V=3     "
    " │",
    "╘══════════════════════════════════════════════════════════════════════╛",
};
// clang-format on

constexpr std::array<std::string_view, 6> kFormatLines = {
    "File converted to Month/Day format",
    "File converted to Month/Day/Year format",
    "File converted to Month/Year format",
    "File converted to Day/Month/Date format",
    "File converted to Day/Month format",
    "File converted to Day/Date format",
};

// the parts of a concatenation, joined in the order written
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
std::string Cat(std::string_view a, std::string_view b,
                std::string_view c = {}) {
  // The parts are appended to an owned string, so the result outlives the views; c left out is
  // empty and adds nothing.
  std::string r(a);
  r += b;
  r += c;
  return r;
}

// The box's drawing characters in a locale without UTF-8, where they would
// show as other characters: '=' and '-' for the lines, '|' for the sides,
// '+' for the corners and joints.
constexpr std::array<std::pair<std::string_view, char>, 14> kAsciiBox = {{
    {"═", '='},
    {"─", '-'},
    {"│", '|'},
    {"╒", '+'},
    {"╕", '+'},
    {"╘", '+'},
    {"╛", '+'},
    {"├", '+'},
    {"┤", '+'},
    {"┬", '+'},
    {"┼", '+'},
    {"╞", '+'},
    {"╡", '+'},
    {"╧", '+'},
}};

// line with its drawing characters as kAsciiBox gives them.
std::string AsciiBoxLine(std::string_view line) {
  // Walks the line from the front, shortening the view by one table entry or one byte a pass, so
  // the loop ends for any input. "├──┤" is 12 bytes in UTF-8 and comes out as "+--+", 4 bytes,
  // with the same width on screen.
  std::string ascii;
  while (!line.empty()) {
    // The lambda is made anew on each pass and copies the view, so it tests what is left of the
    // line. No entry is the start of another, so the order of the table does not matter.
    auto drawing = std::find_if(
        kAsciiBox.begin(), kAsciiBox.end(),
        [line](const auto& pair) { return line.starts_with(pair.first); });
    if (drawing == kAsciiBox.end()) {
      // Anything outside the table goes through a byte at a time; a multi-byte character not
      // listed there would come out unchanged.
      ascii += line.front();
      line.remove_prefix(1);
    } else {
      ascii += drawing->second;
      // Steps over all bytes of the character: removing just one would leave the others to be
      // copied as text.
      line.remove_prefix(drawing->first.size());
    }
  }
  return ascii;
}

void WriteHelpBox(Console& out, bool utf8) {
  for (std::string_view line : kHelpScreen) {
    out.WriteLine(utf8 ? std::string(line) : AsciiBoxLine(line));
  }
}

}  // namespace

void ShowBanner(Console& out, const Settings& settings) {
  out.WriteLine(
      Cat("DAYTAG - The Datemark Utility. Version ", settings.Version.view()));
  out.WriteLine("The latest version can always be found at the");
  out.WriteLine(
      "DAYTAG project's source repository (see the README that comes with it)");
}

void ShowHelpScreen(Console& console, bool utf8) {
  console.ClearScreen();
  WriteHelpBox(console, utf8);
}

// Writes up to four lines in a fixed order: file spec, transfer, log, date format. A value that
// has no sentence drops its own line and the rest still follow.
void ShowSettings(Console& out, const Settings& s) {
  out.WriteLine(Cat("Current FileSpec  : ", s.FileSpec.view()));
  switch (s.TransferMode) {
    case TransferMode::kNeither:
      out.WriteLine("File will NOT be moved after renaming");
      break;
    case TransferMode::kCopy:
      out.WriteLine(Cat("File will be copied to ", s.TargetDir.view(),
                        " after renaming"));
      break;
    case TransferMode::kMove:
      out.WriteLine(
          Cat("File will be moved to ", s.TargetDir.view(), " after renaming"));
      break;
    case TransferMode::kOtherLetter:
      break;
  }
  switch (s.LogMode) {
    case LogMode::kNone:
      out.WriteLine("No logs of the transaction will be kept");
      break;
    case LogMode::kAppend:
      out.WriteLine(
          Cat("All transactions will be appended to ", s.LogFileName.view()));
      break;
    case LogMode::kOverwrite:
      out.WriteLine(
          Cat("All transactions will be written to ", s.LogFileName.view()));
      break;
    case LogMode::kOtherLetter:
      break;
  }
  if (s.DateFormat != DateFormat::kOutOfRange) {
    // Formats count from 1 and the array from 0: format 3 takes index 2, Month/Year. Any value the
    // test above lets through must lie in 1 to 6, or the index leaves the table.
    out.WriteLine(kFormatLines[static_cast<std::size_t>(s.DateFormat) - 1]);
  }
}

void ShowLongHelp(Console& out, bool utf8) {
  WriteHelpBox(out, utf8);
  // These lines are written as they stand, whatever utf8 says; only the box is mapped.
  for (std::string_view line : kLongOptionsHelp) out.WriteLine(line);
}

void ShowVersion(Console& out, const Settings& settings) {
  out.WriteLine(Cat("daytag (DAYTAG) ", settings.Version.view()));
  out.WriteLine("Copyright (c) 2026 The DAYTAG developers");
  out.WriteLine("License MIT: <https://opensource.org/licenses/MIT>.");
  out.WriteLine(
      "This is free software: you are free to change and redistribute it.");
  out.WriteLine("There is NO WARRANTY, to the extent permitted by law.");
}

}  // namespace daytag
