#pragma once
// Turns a byte stream that arrives in pieces (a child's output read from a pipe) into lines, as
// SplitLines(DecodeWithBomOrAnsi(all bytes)) would, while holding only the finished lines, the line being built
// and the few bytes of a character cut at the end of a piece.
#include <windows.h>

#include <string>
#include <vector>

class TLineCollector {
public:
  void Feed(const char* data, size_t size);
  // The lines so far plus the last one; the collector is empty afterwards.
  std::vector<std::wstring> Finish();

private:
  enum class TEncoding { Unknown, Utf8, Utf16Le, Utf16Be, Ansi };

  void DecodeReady(bool final);
  void AddText(const wchar_t* text, size_t size);

  TEncoding _encoding = TEncoding::Unknown;
  std::string _pending;  // bytes not yet decoded
  std::wstring _line;
  bool _afterCr = false;
  std::vector<std::wstring> _lines;
};
