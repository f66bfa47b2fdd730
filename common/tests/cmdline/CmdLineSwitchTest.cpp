/*
 * Checks FindCmdLineSwitch against argument lists. A switch counts only as "/" or "-" followed by
 * exactly the name, in any letter case and at any position; nothing else matches.
 */
#include <gtest/gtest.h>

#include "CmdLineSwitch.h"

TEST(CmdLineSwitch, PrefixAndExactNameAnywhereInAnyLetterCase) {
  struct Case {
    std::vector<std::wstring> arguments;
    bool found;
  } cases[] = {
      {{L"/elevate"}, true},
      {{L"-elevate"}, true},
      {{L"/ELEVATE"}, true},
      {{L"-eLeVaTe"}, true},
      {{L"x", L"/settings", L"/elevate"}, true},
      {{L"elevate"}, false},
      {{L"/elevate:x"}, false},
      {{L"/elevate=1"}, false},
      {{L"/elevat"}, false},
      {{L"//elevate"}, false},
      {{L"\\elevate"}, false},
      {{L"/"}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    std::wstring all;
    // The arguments joined by spaces name the failing case in the message.
    for (const auto& a : c.arguments) all += a + L" ";
    EXPECT_EQ(FindCmdLineSwitch(L"elevate", c.arguments), c.found) << std::string(all.begin(), all.end());
  }
}
