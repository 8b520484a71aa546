#pragma once

namespace veskamorlin {

// The normal end of the run, thrown by endProgram so that every scope unwinds on the
// way to the final step.
struct ProgramEnd {};

// The break key read during an answer.
struct BreakStop {};

// Exit statuses. A fatal report is a failure and the break is reported as shells
// report an interrupt, so scripts can tell the three ends apart.
constexpr int kExitNormal = 0;
constexpr int kExitFatal = 1;
constexpr int kExitBreak = 130;

}  // namespace veskamorlin
