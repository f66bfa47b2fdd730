// Linked into every test program of the Updater: the code under test behaves as it does in the Updater, which
// makes this choice first thing in its entry.
#include "ProgramKind.h"

namespace {

const bool asUpdater = (SetProgramKind(TProgramKind::Updater), true);

}  // namespace
