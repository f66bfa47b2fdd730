#pragma once
// Which of the two programs this process is. The shared helpers that behave differently for the Updater (longer
// pauses while a service is pending, no message boxes, the version code of unknown systems) read this choice at
// run time. Each program makes it first thing in its entry, before any other thread runs; the manager is the
// default.
enum class TProgramKind { Manager, Updater };

void SetProgramKind(TProgramKind kind);
TProgramKind ProgramKind();
inline bool IsUpdaterProgram() { return ProgramKind() == TProgramKind::Updater; }
