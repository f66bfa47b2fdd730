#pragma once
// Server Details: the server's process id, its uptime, its last answer and how long it took, a line for its
// certificate, and two plots of the last hour (the process's memory and its processor share) from the samples the
// status monitor keeps in the model, so they are filled as soon as the window opens. The window only shows the
// model: the main window refreshes it after every poll. Opened from the tray menu and by a double click on the
// server's row; created on first use, owned by the main window, and reused afterwards.
#include <windows.h>

#include <deque>
#include <string>

#include "Forms.h"
#include "model/ManagerModel.h"
#include "model/ServerHealth.h"
#include "resources/ServerDetailsFormIds.h"

// The texts of the details, decided without a window.
struct TServerDetailsTexts {
  std::wstring ProcessId;
  std::wstring Uptime;
  std::wstring LastAnswer;
  // The restricted mode's notice shows instead of the plots.
  bool Restricted = false;
  bool operator==(const TServerDetailsTexts&) const = default;
};

// `now` is the current system time: an uptime from a creation time after it (the clock was set back) shows as 0.
// Times of day are the user's local time.
TServerDetailsTexts DecideServerDetails(int serverState, const TServerHealthView& health, const FILETIME& now);
// "3 d 04:05:06", or "04:05:06" under a day.
std::wstring UptimeText(ULONGLONG seconds);

// Which plot, and how its values read.
enum class TPlotKind { Memory, Processor };

// Draws a plot of the samples of the last hour (ending at the newest one) into `area` of `dc`, in the window's
// colours: a frame, the scale's top value and 0, "-60 min" and "now" below, the line, and the current value.
// With no samples it says so.
void DrawSamplePlot(HDC dc, const RECT& area, const std::deque<TProcessSample>& samples, TPlotKind kind, HFONT font);
// The scale's top for the values: a round number at or above the largest (at least 1 MB, or 10 %).
double PlotScaleTop(const std::deque<TProcessSample>& samples, TPlotKind kind);
// A value as the plot labels it: "512.0 MB", "12.5 %".
std::wstring PlotValueText(double value, TPlotKind kind);

class TServerDetailsForm : public TForm {
public:
  TServerDetailsForm(HINSTANCE instance, HWND owner, TManagerModel& model);

  TLabel LabelProcess{*this, L"LabelProcess", IDC_DETAILS_LABEL_PROCESS};
  TLabel ProcessText{*this, L"ProcessText", IDC_DETAILS_PROCESS};
  TLabel LabelUptime{*this, L"LabelUptime", IDC_DETAILS_LABEL_UPTIME};
  TLabel UptimeValue{*this, L"UptimeValue", IDC_DETAILS_UPTIME};
  TLabel LabelAnswer{*this, L"LabelAnswer", IDC_DETAILS_LABEL_ANSWER};
  TLabel AnswerText{*this, L"AnswerText", IDC_DETAILS_ANSWER};
  TLabel LabelCertificate{*this, L"LabelCertificate", IDC_DETAILS_LABEL_CERTIFICATE};
  // The certificate's line, as on the settings dialog's first page.
  TLabel CertificateText{*this, L"CertificateText", IDC_DETAILS_CERTIFICATE};
  TLabel RestrictedNotice{*this, L"RestrictedNotice", IDC_DETAILS_RESTRICTED};
  TLabel LabelMemory{*this, L"LabelMemory", IDC_DETAILS_LABEL_MEMORY};
  TLabel MemoryPlot{*this, L"MemoryPlot", IDC_DETAILS_MEMORY_PLOT};
  TLabel LabelProcessor{*this, L"LabelProcessor", IDC_DETAILS_LABEL_PROCESSOR};
  TLabel ProcessorPlot{*this, L"ProcessorPlot", IDC_DETAILS_PROCESSOR_PLOT};
  TButton CloseButton{*this, L"CloseButton", IDC_DETAILS_CLOSE_BUTTON};

  // Shows the model as it is now: the texts, and the plots drawn anew. Interface thread only.
  void RefreshDetails();
  void SetCertificateLine(const std::wstring& line) { CertificateText.SetCaption(line); }
  // The samples the plots drew last (a copy of the model's).
  const std::deque<TProcessSample>& PlottedSamples() const { return _samples; }

protected:
  void OnCreate() override;
  void OnShow() override;
  void OnCommand(int id, int code) override;

private:
  bool DrawPlot(const DRAWITEMSTRUCT& item, TPlotKind kind);

  TManagerModel& _model;
  std::deque<TProcessSample> _samples;
};
