// Linked into every test program of the Updater: the code under test behaves as it does in the Updater, which
// makes these choices first thing in its entry.
#include "upgrade/UpdaterMain.h"

namespace {

const bool asUpdater = (ApplyUpdaterChoices(), true);

}  // namespace
