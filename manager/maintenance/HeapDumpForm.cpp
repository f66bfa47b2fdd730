/*
 * Runs the progress dialog shared by the heap and thread dumps. The clip plays while the dialog is
 * shown and stops when it closes. TakeOver gives each operation a fresh code, which ChangeLabels
 * and CloseIfCurrent compare, so a worker whose code was replaced changes nothing.
 */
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
  // The dialog's geometry in pixels at 96 DPI; the Close button keeps 8 pixels to the right and bottom edges.
  SetLayout({
      {&LabelCaption, 74, 13, 322, 26},
      {&Video, 7, 13, 56, 49},
      {&ButtonClose, kClientWidth - 8 - 88, kClientHeight - 8 - 23, 88, 23},
  }, {kClientWidth, kClientHeight});
  TntFormCreate();
}

void THeapDumpForm::TntFormCreate() {
  SendMessageW(Video.Handle(), ACM_OPENW, reinterpret_cast<WPARAM>(_instance), reinterpret_cast<LPARAM>(L"MOVIE"));
}

void THeapDumpForm::OnShow() { TntFormShow(); }

void THeapDumpForm::TntFormShow() {
  // A repeat count of -1 plays the clip without end, from frame 0 to its last frame.
  SendMessageW(Video.Handle(), ACM_PLAY, static_cast<WPARAM>(-1), MAKELPARAM(0, 0xFFFF));
  Application().ProcessMessages();
}

bool THeapDumpForm::OnCloseQuery() {
  // Closing is never refused; the clip is stopped first.
  TntFormClose();
  return true;
}

void THeapDumpForm::TntFormClose() { SendMessageW(Video.Handle(), ACM_STOP, 0, 0); }

void THeapDumpForm::ButtonCloseClick() { Close(); }

std::wstring THeapDumpForm::TakeOver(const std::wstring& caption, const std::wstring& line, const std::wstring&) {
  // Each call makes a new code, so the previous operation's worker no longer matches. The service
  // name is ignored because this dialog has no service line.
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
