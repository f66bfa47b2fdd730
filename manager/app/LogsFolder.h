#pragma once
// The server's logs folder, which the tray menu opens in the file browser.
#include <string>

// The full path of "..\tomcat\logs" beside the manager's folder (`managerFolder` ends with a backslash), without
// the "..": the file browser shows it as the folder's own path.
std::wstring ServerLogsFolder(const std::wstring& managerFolder);
