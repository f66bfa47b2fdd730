// Stands in for PostgreSQL's initdb.exe: only its version resource matters.
#include <cstdio>

int wmain() {
  std::puts("initdb stand-in");
  return 0;
}
