/*
 * Writes the commands' output and stands in for the progress dialog. TCommandConsole picks each
 * stream once, at construction, and Write serialises all output under one lock. TakeMessageBoxes
 * routes message boxes and unhandled exceptions into Out and Err. TConsoleOperationDialog gives
 * each operation a new code in TakeOver. ChangeLabels and CloseIfCurrent act only for that code,
 * and the close sets the event that ends ShowOperation's wait.
 */
#include "commands/CommandConsole.h"

#include "Application.h"
#include "Errors.h"
#include "MessageBoxes.h"
#include "TextEncoding.h"

namespace {

// Every line end as CR LF: texts from the string table and from scripts come with LF, CR LF or LF CR.
std::wstring WithCrLf(const std::wstring& text) {
  std::wstring result;
  result.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    wchar_t c = text[i];
    if (c == L'\r' || c == L'\n') {
      // A pair of either order is one line end.
      if (i + 1 < text.size() && (text[i + 1] == L'\r' || text[i + 1] == L'\n') && text[i + 1] != c) ++i;
      result += L"\r\n";
    } else {
      result += c;
    }
  }
  return result;
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != FALSE;
}

}  // namespace

TCommandConsole::TStream TCommandConsole::Given(DWORD which) {
  TStream stream;
  HANDLE handle = GetStdHandle(which);
  // A handle whose type is unknown is treated as absent.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || GetFileType(handle) == FILE_TYPE_UNKNOWN)
    return stream;
  stream.Handle = handle;
  stream.Console = IsConsole(handle);
  return stream;
}

TCommandConsole::TCommandConsole() : _out(Given(STD_OUTPUT_HANDLE)), _err(Given(STD_ERROR_HANDLE)) {
  if (_out.Handle && _err.Handle) return;
  // A windowed program started from a console gets no handles for it: it writes to its parent's console. (One that
  // has a console already, as Wine gives a windowed child of a console program, writes to that one.)
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED) return;
  _consoleOut.reset(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr));
  if (!_consoleOut) return;
  // Either missing stream, or both, shares this one CONOUT$ handle.
  TStream console{_consoleOut.get(), IsConsole(_consoleOut.get())};
  if (!_out.Handle) _out = console;
  if (!_err.Handle) _err = console;
}

void TCommandConsole::Write(const TStream& stream, const std::wstring& text) {
  if (!stream.Handle) return;
  const std::wstring line = WithCrLf(text) + L"\r\n";
  TExclusiveLock lock(_lock);
  // A console takes the UTF-16 text directly. A file or pipe gets UTF-8, written in a loop because
  // WriteFile may write only part of it.
  if (stream.Console) {
    DWORD written = 0;
    WriteConsoleW(stream.Handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    return;
  }
  const std::string bytes = WideToUtf8(line);
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    if (!WriteFile(stream.Handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written, nullptr) ||
        written == 0)
      return;  // a closed pipe: nobody reads any more
    done += written;
  }
}

void TCommandConsole::Out(const std::wstring& text) { Write(_out, text); }

void TCommandConsole::Err(const std::wstring& text) {
  // The failure is marked even when there is no stream, so the exit code can still report it.
  _failed = true;
  Write(_err, text);
}

void TCommandConsole::TakeMessageBoxes() {
  SetMessageBoxHook([this](HWND, const std::wstring& text, const std::wstring&, UINT type) {
    const UINT icon = type & MB_ICONMASK;
    if (icon == MB_ICONWARNING || icon == MB_ICONERROR)
      Err(text);
    else
      Out(text);
    // The answer is OK whatever buttons the box asked for.
    return IDOK;
  });
  Application().OnException = [this](const std::wstring& text) { Err(text); };
}

// ---- the dialog's stand-in

TConsoleOperationDialog::TConsoleOperationDialog(TCommandConsole& console)
    : _console(console), _closed(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  if (!_closed) ThrowLastError(L"CreateEventW");
}

void TConsoleOperationDialog::PrintLine(const std::wstring& line) {
  _console.Out(_serviceLine.empty() ? line : line + L": " + _serviceLine);
}

std::wstring TConsoleOperationDialog::TakeOver(const std::wstring&, const std::wstring& line,
                                               const std::wstring& serviceName) {
  TExclusiveLock lock(_lock);
  // A new code per operation, so a late call carrying an earlier operation's code is refused.
  _code = NewOperationCode();
  _serviceLine = serviceName;
  _givenUp = false;
  // The event resets by hand only, so a previous close must be cleared or the new wait would end
  // at once.
  ResetEvent(_closed.get());
  PrintLine(line);
  return _code;
}

void TConsoleOperationDialog::ShowOperation() {
  // No lock is held while waiting, so the worker's CloseIfCurrent can take it. Each 500 ms timeout
  // gives Watch a chance to give up.
  while (WaitForSingleObject(_closed.get(), 500) != WAIT_OBJECT_0) {
    if (Watch && !Watch()) {
      _givenUp = true;
      return;
    }
  }
}

bool TConsoleOperationDialog::ChangeLabels(const std::wstring& code, const std::wstring&, const std::wstring& line,
                                           const std::optional<std::wstring>& serviceName) {
  TExclusiveLock lock(_lock);
  if (code != _code) return false;
  // Without a new service name the previous one stays and is appended to each line.
  if (serviceName) _serviceLine = *serviceName;
  PrintLine(line);
  return true;
}

bool TConsoleOperationDialog::CloseIfCurrent(const std::wstring& code) {
  TExclusiveLock lock(_lock);
  if (code != _code) return false;
  SetEvent(_closed.get());
  return true;
}

std::wstring TConsoleOperationDialog::ServiceLine() const {
  TExclusiveLock lock(_lock);
  return _serviceLine;
}
