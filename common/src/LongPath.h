#pragma once
// Paths for the file APIs when they may be long: a path of MAX_PATH characters or more is made absolute and given
// the "\\?\" prefix (or "\\?\UNC\" for a share), so deep trees can be read and written without the system's
// long-path setting. Shorter paths, and paths that already carry a prefix, come back unchanged.
#include <string>

std::wstring LongPathForApi(const std::wstring& path);
