#pragma once
// The exit statuses of both programs (roadside and roadside-services), and the table --help shows.
// Each failure is first said in one line on the console naming the flag, file or field.
namespace app::exit_status {

inline constexpr int kOk = 0;
// A flag was refused: unknown, malformed, out of range, or flags that do not go together.
inline constexpr int kUsage = 2;
// A file a flag names cannot be used: missing, unreadable, or with a field that is refused.
inline constexpr int kBadInput = 3;
// The content folder is missing or cannot make every scene.
inline constexpr int kContentRefused = 4;
// The run could not do what was asked: a scene failed, a click found no widget, the services could
// not start.
inline constexpr int kRunFailed = 5;
// Something the run should have written was not: the data folder, the progress, the report, a
// screenshot, a log.
inline constexpr int kOutputNotWritten = 6;

inline constexpr const char* kHelpTable =
    "Exit status:\n"
    "  0  done: the run did all it was asked\n"
    "  2  usage: a flag was refused (unknown, malformed, out of range, or flags that do not go together)\n"
    "  3  bad input file: a file a flag names is missing, unreadable or has a refused field\n"
    "  4  content refused: the content folder is missing or cannot make every scene\n"
    "  5  run failed: a scene failed to build, a --click found no widget, the services could not start\n"
    "  6  output not written: the data folder, the progress, the report, a screenshot, the labels, the\n"
    "     timeline, the ads trace, an inspection or a log could not be written\n"
    "Every failure is said first in one line on stderr naming the flag, file or field.";

}  // namespace app::exit_status
