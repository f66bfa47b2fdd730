#include "maintenance/HeapDumpForm.h"

#include <commctrl.h>

#include "Application.h"

namespace {

constexpr int kClientWidth = 347;
constexpr int kClientHeight = 79;

}  // namespace

THeapDumpForm::THeapDumpForm(HINSTANCE instance, HWND owner) : TForm(L"THeapDumpForm"), _instance(instance) {
  ButtonClose.OnClick = [this] { ButtonCloseClick(); };
  CreateFromTemplate(instance, IDD_HEAP_DUMP_FORM, owner);
}

void THeapDumpForm::OnCreate() {
  SetClientSizeCentred(kClientWidth, kClientHeight);
  // The Close button keeps its distance to the right and bottom edges of the client area.
  RECT client{}, button{};
  GetClientRect(Handle(), &client);
  GetWindowRect(ButtonClose.Handle(), &button);
  MapWindowPoints(nullptr, Handle(), reinterpret_cast<POINT*>(&button), 2);
  int width = button.right - button.left, height = button.bottom - button.top;
  SetWindowPos(ButtonClose.Handle(), nullptr, client.right - 8 - width, client.bottom - 8 - height, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  TntFormCreate();
}

void THeapDumpForm::TntFormCreate() {
  SendMessageW(Video.Handle(), ACM_OPENW, reinterpret_cast<WPARAM>(_instance), reinterpret_cast<LPARAM>(L"MOVIE"));
}

void THeapDumpForm::OnShow() { TntFormShow(); }

void THeapDumpForm::TntFormShow() {
  SendMessageW(Video.Handle(), ACM_PLAY, static_cast<WPARAM>(-1), MAKELPARAM(0, 0xFFFF));
  Application().ProcessMessages();
}

bool THeapDumpForm::OnCloseQuery() {
  TntFormClose();
  return true;
}

void THeapDumpForm::TntFormClose() { SendMessageW(Video.Handle(), ACM_STOP, 0, 0); }

void THeapDumpForm::ButtonCloseClick() { Close(); }

std::wstring THeapDumpForm::TakeOver(const std::wstring& caption, const std::wstring& line, const std::wstring&) {
  Guid = NewOperationCode();
  SetCaption(caption);
  LabelCaption.SetCaption(line);
  return Guid;
}

bool THeapDumpForm::ChangeLabels(const std::wstring& code, const std::wstring& caption, const std::wstring& line,
                                 const std::optional<std::wstring>&) {
  if (code != Guid) return false;
  SetCaption(caption);
  LabelCaption.SetCaption(line);
  return true;
}

bool THeapDumpForm::CloseIfCurrent(const std::wstring& code) {
  if (code != Guid) return false;
  Close();
  return true;
}
