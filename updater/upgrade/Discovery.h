#pragma once
// What the previous installation is, and moving folders around: the web application folder of the edition, the
// database kind from the server's db.properties, the major file version of an executable, and whole-folder delete
// and copy that never follow links.
#include <string>
#include <vector>

// "server" when the switch ot is on the command line, else "quorbin".
std::wstring GetWebAppName();
std::wstring GetWebAppName(const std::vector<std::wstring>& args);
std::wstring WebAppNameOf(bool ostrel);

// True unless SourceDir\tomcat\webapps\<app>\WEB-INF\db.properties names the "mysql" adapter; the last adapter line
// decides. A file that cannot be read is logged ("get db.properties error - %s") and counts as PostgreSQL.
bool IsPostgresDatabase(const std::wstring& SourceDir);
bool IsPostgresDatabase(const std::wstring& SourceDir, const std::wstring& webAppName);

// The "FileVersion" text of an executable up to its first dot; empty for a network path, a file that is not an
// executable or is missing, and a file without that version string.
std::wstring GetFileVersionMajor(const std::wstring& FileName);

// Switches the calling thread's WOW64 file-system redirection off (true) or back on (false). Answers whether the
// system offers the function; never raises. Always pair the two calls (TWow64RedirectionOff does).
bool SetWow64FsRedirection(bool Disable);

class TWow64RedirectionOff {
public:
  TWow64RedirectionOff() { SetWow64FsRedirection(true); }
  ~TWow64RedirectionOff() { SetWow64FsRedirection(false); }
  TWow64RedirectionOff(const TWow64RedirectionOff&) = delete;
  TWow64RedirectionOff& operator=(const TWow64RedirectionOff&) = delete;
};

// Removes a folder with everything in it, never through a link (see RemoveFolderTree). False when something could
// not be removed or there was nothing to remove.
bool DeleteFolder(const std::wstring& Path);

// Copies the folder Source with everything in it into Target (Source X, Target Y gives Y\X), overwriting files
// there. Only what lies below Root (Source when empty) is read, as the system resolves it: links are neither
// followed nor copied, a source that is itself a link or lies elsewhere copies nothing. False on failure.
bool CopyFolder(const std::wstring& Source, const std::wstring& Target, const std::wstring& Root = {});
