#include "upgrade/MainForm.h"

#include <commctrl.h>

#include "Application.h"
#include "Dpi.h"
#include "Errors.h"
#include "WorkerThread.h"
#include "upgrade/StepProgress.h"

namespace {

constexpr int kLabelLeft = 82;
constexpr int kLabelTops[4] = {8, 27, 46, 65};
constexpr LONG kClientWidth = 267;
constexpr LONG kClientHeight = 89;

}  // namespace

TMainForm::TMainForm() : TForm(L"TMainForm") {}

TMainForm::~TMainForm() {
  // The worker calls into this form until it ends.
  if (_workerStarted) WaitForWorker(INFINITE);
}

bool TMainForm::Create(HINSTANCE instance, const std::vector<std::wstring>& args) {
  _instance = instance;
  _commandLine = ParseUpdaterCommandLine(args);
  try {
    Application().Initialize();
    CreateFromTemplate(instance, IDD_UPDATER_MAIN);
  } catch (const TError& e) {
    if (_createError.empty()) _createError = e.Message();
  }
  if (!_createError.empty()) {
    DestroyHandle();
    return false;
  }
  return true;
}

void TMainForm::Show(int showCommand) {
  ShowWindow(Handle(), showCommand);
  UpdateWindow(Handle());
  FormShow();
}

void TMainForm::WaitForWorker(DWORD timeoutMs) { TWorkerThread::WaitForAll(timeoutMs); }

void TMainForm::OnCreate() {
  try {
    CreateControls();
    FormCreate();
  } catch (const TError& e) {
    // Create reports it and takes the window down: without a log no decision is taken and no step runs.
    _createError = e.Message();
  }
}

void TMainForm::CreateControls() {
  // The arrow's place in the layout is the size of its 96-DPI picture.
  TUniqueGdi arrow(LoadImageW(_instance, L"ARROW", IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  BITMAP bitmap{};
  if (arrow && GetObjectW(arrow.get(), sizeof bitmap, &bitmap)) _arrowSize = {bitmap.bmWidth, bitmap.bmHeight};
  Button1.OnClick = [this] { CloseMainForm(); };
  Image1.OnDrawItem = [this](const DRAWITEMSTRUCT& item) { return DrawArrow(item); };
  ScriptTimer.OnTimer = [this] { RefreshScriptLine(); };
  LayOutWindow({kClientWidth, kClientHeight}, TFormPosition::ScreenCentre);
}

void TMainForm::LayOutWindow(SIZE client, TFormPosition position) {
  // The window's geometry in pixels at 96 DPI; the template gives the controls and their order. The arrow moves to
  // the running step's label.
  std::vector<TPlace> places{{&Button1, 219, 8, 30, 25}};
  for (size_t i = 0; i < Labels.size(); ++i)
    places.push_back({&Labels[i], kLabelLeft, kLabelTops[i], kClientWidth - kLabelLeft, 13});
  places.push_back({&Animate1, 16, 16, 48, 48});
  places.push_back({&Image1, 72, kLabelTops[_arrowStep], _arrowSize.cx, _arrowSize.cy});
  places.push_back({&Label5, kProgressLineLeft, kProgressLineTop, client.cx - 2 * kProgressLineLeft, kProgressLineHeight});
  SetLayout(std::move(places), client, position);
}

void TMainForm::FormCreate() {
  Animate_OpenEx(Video(), _instance, L"MOVIE");
  SourceDir = _commandLine.SourceDir;
  DestDir = _commandLine.DestDir;
  _log = OpenUpdaterLog(DestDir);  // raises: without a log no decision is taken and no step runs
  TUpgradeDecision decision = DecideUpgrade(_commandLine);
  IsPostgresInstallation = decision.IsPostgresInstallation;
  EnableFastPostgresUpdate = decision.EnableFastPostgresUpdate;
  const auto texts = RoadLabels(ChooseRoad(IsPostgresInstallation, EnableFastPostgresUpdate));
  for (size_t i = 0; i < Labels.size(); ++i) Labels[i].SetCaption(texts[i]);
}

void TMainForm::FormShow() {
  Animate_Play(Video(), 0, -1, -1);
  Application().ProcessMessages();
  auto worker = std::make_unique<TWorkingThread>(*this, IsPostgresInstallation, EnableFastPostgresUpdate);
  worker->SourceDir = SourceDir;
  worker->DestDir = DestDir;
  worker->Ostrel = _commandLine.Ostrel;
  worker->Edition = _commandLine.Edition;
  TWorkerThread::Start(std::move(worker));
  _workerStarted = true;
}

void TMainForm::Synchronize(const std::function<void()>& call) { Application().Synchronize(call); }

void TMainForm::NextStep(int labelNumber) {
  if (labelNumber < 1 || labelNumber > 4 || !Handle()) return;
  HWND label = Label(labelNumber);
  _boldLabels[static_cast<size_t>(labelNumber - 1)] = true;
  SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(_boldFont.get()), TRUE);
  _arrowStep = static_cast<size_t>(labelNumber - 1);
  SetWindowPos(ArrowImage(), nullptr, Scale(72), Scale(kLabelTops[_arrowStep]), 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  Image1.SetVisible(true);
  InvalidateRect(label, nullptr, TRUE);
  Application().ProcessMessages();
}

void TMainForm::OnLayOut() {
  // The arrow drawn for the DPI, never larger than its place.
  const wchar_t* arrow = Dpi() >= 192 ? L"ARROW_200" : Dpi() >= 144 ? L"ARROW_150" : L"ARROW";
  _arrowBitmap.reset(LoadImageW(_instance, arrow, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  BITMAP bitmap{};
  _arrowPixels = {};
  if (_arrowBitmap && GetObjectW(_arrowBitmap.get(), sizeof bitmap, &bitmap))
    _arrowPixels = {bitmap.bmWidth, bitmap.bmHeight};
  InvalidateRect(ArrowImage(), nullptr, TRUE);
  // The labels' font is the template's at the window's DPI; the running and finished steps are bold.
  _boldFont = MakeFont(nullptr, 0, FW_BOLD);
  for (size_t i = 0; i < Labels.size(); ++i)
    if (_boldLabels[i]) SendMessageW(Labels[i].Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(_boldFont.get()), TRUE);
}

void TMainForm::HideArrow() { Image1.SetVisible(false); }

void TMainForm::CloseMainForm() {
  if (!Handle()) return;
  DestroyHandle();
  Application().Terminate();
}

void TMainForm::ShowProgress(const std::wstring& line) {
  ScriptTimer.SetEnabled(false);
  _script.clear();
  SetProgressText(line);
}

void TMainForm::ShowScriptProgress(const std::wstring& script, ULONGLONG startedAt, const std::wstring& lastLine) {
  _script = script;
  _scriptStartedAt = startedAt;
  _scriptLastLine = lastLine;
  if (!ScriptTimer.Enabled()) ScriptTimer.SetEnabled(true);
  RefreshScriptLine();
}

void TMainForm::RefreshScriptLine() {
  if (_script.empty()) return;
  ULONGLONG now = GetTickCount64();
  uint64_t seconds = now > _scriptStartedAt ? (now - _scriptStartedAt) / 1000 : 0;
  SetProgressText(ScriptProgressLine(_script, seconds, _scriptLastLine));
}

void TMainForm::SetProgressText(const std::wstring& text) {
  if (!Handle()) return;
  if (!Label5.Visible()) {
    if (text.empty()) return;
    Label5.SetVisible(true);
  }
  if (!text.empty()) {
    // Room for the line: measured in the line's font, in pixels at 96 DPI like the rest of the layout.
    SIZE extent{};
    TUniqueDc dc(CreateCompatibleDC(nullptr));
    HGDIOBJ old = SelectObject(dc.get(), reinterpret_cast<HGDIOBJ>(SendMessageW(ProgressLine(), WM_GETFONT, 0, 0)));
    GetTextExtentPoint32W(dc.get(), text.c_str(), static_cast<int>(text.size()), &extent);
    SelectObject(dc.get(), old);
    int width = MulDiv(extent.cx, static_cast<int>(kDefaultDpi), static_cast<int>(Dpi()));
    if (Scale(width) < extent.cx) ++width;
    SIZE wanted = ProgressClientSize(_clientSize, width);
    if (wanted.cx != _clientSize.cx || wanted.cy != _clientSize.cy) {
      // Grown about its centre, so it stays where the eye is.
      _clientSize = wanted;
      LayOutWindow(_clientSize, TFormPosition::KeepCentre);
    }
  }
  Label5.SetCaption(text);
}

bool TMainForm::DrawArrow(const DRAWITEMSTRUCT& item) {
  if (!_arrowBitmap) return true;
  TUniqueDc memory(CreateCompatibleDC(item.hDC));
  HGDIOBJ old = SelectObject(memory.get(), _arrowBitmap.get());
  // White is the picture's background and is left out. GDI's own export: msimg32.dll, which forwards to it, is not
  // one of the DLLs the system always takes from its own folder.
  GdiTransparentBlt(item.hDC, 0, 0, _arrowPixels.cx, _arrowPixels.cy, memory.get(), 0, 0, _arrowPixels.cx,
                    _arrowPixels.cy, RGB(255, 255, 255));
  SelectObject(memory.get(), old);
  return true;
}

namespace {

// Exit code of a run that did nothing: the folders were refused or the log could not be opened.
constexpr int kNothingDone = 1;

// Logs why the upgrade does not start, when the new installation folder is absolute and so can hold the log;
// otherwise there is nowhere safe to write.
void LogRefusal(const TUpdaterCommandLine& commandLine, const std::wstring& reason) {
  if (!IsAbsolutePath(commandLine.DestDir)) return;
  try {
    auto log = OpenUpdaterLog(commandLine.DestDir);
    TLogger::Fine(L"Start " + ProductWord(commandLine.Ostrel) + L" upgrade");
    TLogger::Fine(L"Previous installation directory - " + commandLine.SourceDir);
    TLogger::Fine(L"New installation directory - " + commandLine.DestDir);
    TLogger::Fine(L"The upgrade cannot start: " + reason);
  } catch (const TError&) {
  }
}

}  // namespace

int RunUpdater(HINSTANCE instance, const std::vector<std::wstring>& args) {
  // Paths relative to the current folder or drive could lead anywhere, even to folders a standard user made:
  // without two absolute folders nothing is shown, run or deleted.
  TUpdaterCommandLine commandLine = ParseUpdaterCommandLine(args);
  std::wstring refusal = CheckUpgradeFolders(commandLine);
  if (!refusal.empty()) {
    LogRefusal(commandLine, refusal);
    return kNothingDone;
  }
  Application().Initialize();
  Application().SetTitle(kApplicationTitle);
  // The Updater runs unattended inside an installer: what no one handled goes to its log, not into a box that
  // would hold the installation up.
  Application().OnException = [](const std::wstring& text) { TLogger::Fine(text); };
  TMainForm form;
  if (!form.Create(instance, args)) {
    // The steps need the log and the road decided; without them nothing may run.
    std::wstring text = L"The upgrade cannot start: " + form.CreateError();
    MessageBoxW(nullptr, text.c_str(), kApplicationTitle, MB_OK | MB_ICONERROR);
    return kNothingDone;
  }
  Application().SetMainForm(&form);
  Application().ShowMainForm = false;  // shown here, so the worker starts once the window is on screen
  form.Show(SW_SHOWNORMAL);
  Application().Run();
  form.WaitForWorker(10000);
  return 0;
}
