/*
 * Keeps the choice in an atomic, read by any thread without a lock.
 */
#include "ProgramKind.h"

#include <atomic>

namespace {

std::atomic<TProgramKind> programKind{TProgramKind::Manager};

}  // namespace

void SetProgramKind(TProgramKind kind) { programKind = kind; }

TProgramKind ProgramKind() { return programKind; }
