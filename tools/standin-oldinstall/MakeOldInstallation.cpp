// make-old-installation: lays out a stand-in previous installation and the Updater's folder for a demo.
//   make-old-installation OLD_DIR UPDATER_DIR UPDATER_EXE INITDB_EXE UNINSTALLER_EXE [/mysql] [/ot]
// and writes the uninstall entry in the 64-bit view.
#include <cstdio>
#include <string>

#include "OldInstallation.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 6) {
    std::fputs("usage: make-old-installation OLD_DIR UPDATER_DIR UPDATER_EXE INITDB_EXE UNINSTALLER_EXE [/mysql] [/ot]\n",
               stderr);
    return 2;
  }
  TOldInstallation options;
  for (int i = 6; i < argc; ++i) {
    std::wstring arg = argv[i];
    if (arg == L"/mysql") options.Database = TOldDatabase::MySql;
    if (arg == L"/ot") options.Ostrel = true;
  }
  options.InitdbExe = argv[4];
  options.UninstallerExe = argv[5];
  try {
    BuildOldInstallation(argv[1], options);
    BuildUpdaterFolder(argv[2], argv[3]);
    WriteUninstallEntry(options.Ostrel, KEY_WOW64_64KEY, options.Ostrel ? L"Ostrel Server 9.2" : L"Quorbin Server 9.2",
                        L"\"" + std::wstring(argv[1]) + L"\\unins000.exe\"", argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make-old-installation: %s\n", e.what());
    return 1;
  }
  return 0;
}
