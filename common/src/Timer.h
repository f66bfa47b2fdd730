#pragma once
// A form's timers and image lists.
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>

#include "Component.h"

// A timer of the form's window; OnTimer runs on the interface thread.
class TTimer : public TComponent {
public:
  TTimer(TForm& owner, std::wstring name, UINT interval);
  ~TTimer() override;
  // Unique in the process: the form finds the timer of a WM_TIMER by it.
  UINT_PTR Id() const { return _id; }
  bool Enabled() const { return _enabled; }
  void SetEnabled(bool enabled);
  UINT Interval() const { return _interval; }
  void SetInterval(UINT interval);
  std::function<void()> OnTimer;

private:
  void Apply();
  UINT_PTR _id;
  UINT _interval;
  bool _enabled = false;
};

// An image list owned by the form.
class TImageList : public TComponent {
public:
  TImageList(TForm& owner, std::wstring name, int width, int height, UINT flags = ILC_COLOR32 | ILC_MASK);
  ~TImageList() override;
  HIMAGELIST Handle() const { return _handle; }
  int Count() const;

private:
  HIMAGELIST _handle;
};
