/*
 * While the object lives, the hook set here records every box under _lock and answers with Answer.
 * The destructor clears the hook, and the readers work on a copy taken under the lock.
 */
#include "MessageBoxRecorder.h"

#include "MessageBoxes.h"
#include "TextEncoding.h"

TBoxRecorder::TBoxRecorder() {
  SetMessageBoxHook([this](HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) {
    TExclusiveLock lock(_lock);
    _boxes.push_back({owner, text, caption, type});
    // Answer is atomic, so a test can change it while boxes arrive from other threads.
    return Answer.load();
  });
}

TBoxRecorder::~TBoxRecorder() { SetMessageBoxHook({}); }

std::vector<TBox> TBoxRecorder::Boxes() const {
  TExclusiveLock lock(_lock);
  return _boxes;
}

std::vector<std::wstring> TBoxRecorder::Texts() const {
  std::vector<std::wstring> texts;
  for (const TBox& box : Boxes()) texts.push_back(box.Text);
  return texts;
}

std::string TBoxRecorder::Joined() const {
  std::string joined;
  for (const std::wstring& text : Texts()) joined += WideToUtf8(text) + "\n";
  return joined;
}

void TBoxRecorder::Clear() {
  TExclusiveLock lock(_lock);
  _boxes.clear();
}
