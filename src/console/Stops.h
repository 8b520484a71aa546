#pragma once

namespace veskamorlin {

// The normal end of the run, thrown by endProgram so that every scope unwinds on the
// way to the final step.
struct ProgramEnd {};

// The break key read during an answer.
struct BreakStop {};

// Standard output went away (a closed pipe, a terminal gone): nothing can be shown any
// more, so the run ends at once, without a report.
struct OutputLost {};

// Exit statuses. A fatal report is a failure and the break is reported as shells
// report an interrupt, so scripts can tell the three ends apart.
constexpr int kExitNormal = 0;
constexpr int kExitFatal = 1;
constexpr int kExitBreak = 130;
// Arguments refused, or a file they name that cannot be used, before anything is run.
constexpr int kExitUsage = 2;
// As a process ended by SIGPIPE reports it, for a reader that went away.
constexpr int kExitOutputLost = 141;

}  // namespace veskamorlin
