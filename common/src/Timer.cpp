/*
 * Each TTimer takes a process-wide id and registers with its form; SetEnabled and SetInterval
 * store the new value and restart the system timer on the form's window through Apply. TImageList
 * wraps an image list created with its form.
 */
#include "Timer.h"

#include "Form.h"

namespace {

// Timer ids are unique in the process, so a form never mixes up two timers.
UINT_PTR NextTimerId() {
  // Ids start at 0x7000 and only grow.
  static UINT_PTR next = 0x7000;
  return next++;
}

}  // namespace

TTimer::TTimer(TForm& owner, std::wstring name, UINT interval)
    : TComponent(owner, std::move(name)), _id(NextTimerId()), _interval(interval) {
  owner.AddTimer(*this);
}

TTimer::~TTimer() {
  if (_enabled && Owner().Handle()) KillTimer(Owner().Handle(), _id);
  Owner().RemoveTimer(*this);
}

void TTimer::SetEnabled(bool enabled) {
  _enabled = enabled;
  Apply();
}

void TTimer::SetInterval(UINT interval) {
  _interval = interval;
  Apply();
}

void TTimer::Apply() {
  HWND window = Owner().Handle();
  if (!window) return;
  // Killing first restarts the count on any change; a disabled timer or an interval of 0 leaves it
  // stopped.
  KillTimer(window, _id);
  if (_enabled && _interval) SetTimer(window, _id, _interval, nullptr);
}

TImageList::TImageList(TForm& owner, std::wstring name, int width, int height, UINT flags)
    : TComponent(owner, std::move(name)), _handle(ImageList_Create(width, height, flags, 4, 4)) {}

TImageList::~TImageList() {
  if (_handle) ImageList_Destroy(_handle);
}

int TImageList::Count() const { return _handle ? ImageList_GetImageCount(_handle) : 0; }
