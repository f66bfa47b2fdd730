/*
 * Implements the shared progress dialog: the constructor builds the window from its template,
 * OnCreate places the controls and opens the clip, and the operation calls keep Guid and
 * _closedEarly in step, so that a close that arrives before ShowOperation is not lost.
 */
#include "app/ServiceControlForm.h"

#include "Application.h"
#include "Errors.h"
#include "resources/ArtworkIds.h"

namespace {

constexpr int kClientWidth = 461;
constexpr int kClientHeight = 80;

}  // namespace

TServiceControlForm::TServiceControlForm(HINSTANCE instance, HWND owner)
    : TForm(L"TServiceControlForm"), _instance(instance) {
  ButtonClose.OnClick = [this] { Close(); };
  CreateFromTemplate(instance, IDD_SERVICE_CONTROL_FORM, owner);
}

void TServiceControlForm::OnCreate() {
  // The dialog's geometry in pixels at 96 DPI; the template gives the controls and their order.
  SetLayout({
      {&Video, 8, 16, 48, 48},
      {&LabelCaption, 68, 12, 385, 30},
      {&LabelSvcName, 68, 44, 300, 16},
      {&ButtonClose, kClientWidth - 83, kClientHeight - 31, 75, 23},
  }, {kClientWidth, kClientHeight});
  // The clip is opened once, when the window is created, so that each showing only has to play it.
  Animate_OpenEx(Video.Handle(), _instance, kMovieResource);
}

void TServiceControlForm::OnShow() {
  // Plays from the first frame to the last and repeats without end, until OnCloseQuery stops it.
  Animate_Play(Video.Handle(), 0, -1, -1);
  Application().ProcessMessages();
}

bool TServiceControlForm::OnCloseQuery() {
  // Every accepted close stops the clip; returning true means a close is never refused.
  Animate_Stop(Video.Handle());
  return true;
}

std::wstring TServiceControlForm::TakeOver(const std::wstring& caption, const std::wstring& line,
                                           const std::wstring& serviceName) {
  // A showing that runs keeps running for the new operation, even when a close of the old one is on its way out.
  if (Modal())
    ModalResult = 0;
  else if (Visible())
    Close();
  // Guid is replaced only after the old showing is handled, so from here on the old worker's
  // ChangeLabels and CloseIfCurrent find another code and do nothing.
  std::wstring code = NewOperationCode();
  SetCaption(caption);
  LabelCaption.SetCaption(line);
  LabelSvcName.SetCaption(serviceName);
  Guid = code;
  // Clears an early close left by the previous operation, so that it cannot cancel this
  // operation's showing.
  _closedEarly = false;
  return code;
}

void TServiceControlForm::ShowOperation() {
  if (Modal()) return;
  // The worker already closed this operation, so the flag is used up and nothing is shown;
  // otherwise the modal dialog would wait for a close that has already happened.
  if (_closedEarly) {
    _closedEarly = false;
    return;
  }
  LayOut();
  ShowModal();
  Animate_Stop(Video.Handle());
}

bool TServiceControlForm::ChangeLabels(const std::wstring& code, const std::wstring& caption,
                                       const std::wstring& line, const std::optional<std::wstring>& serviceName) {
  if (Guid != code) return false;
  SetCaption(caption);
  LabelCaption.SetCaption(line);
  if (serviceName) LabelSvcName.SetCaption(*serviceName);
  return true;
}

bool TServiceControlForm::CloseIfCurrent(const std::wstring& code) {
  if (Guid != code) return false;
  // The close is matched to where the dialog is: a modal loop is ended, a non-modal showing is
  // hidden, and a showing that has not begun yet is marked for ShowOperation to skip.
  if (Modal())
    Close();
  else if (Visible())
    Hide();
  else
    _closedEarly = true;
  return true;
}
