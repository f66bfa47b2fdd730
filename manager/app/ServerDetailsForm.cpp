/*
 * Shows the server process's details in a dialog: its process id, uptime, last answer, certificate
 * line, and plots of memory and processor use over the last hour. RefreshDetails runs when the
 * dialog is shown. It reads the model's health view, lets DecideServerDetails pick the texts,
 * copies the samples into _samples and invalidates both plots. The plots are owner-drawn: DrawPlot
 * paints each one from _samples through DrawSamplePlot into a memory bitmap. PlotScaleTop fixes
 * the scale and PlotValueText writes the labels. The deciding and drawing functions hold no form
 * state and take everything as arguments.
 */
#include "app/ServerDetailsForm.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "Handles.h"
#include "localisation/MessageTexts.h"
#include "localisation/ResourceStrings.h"
#include "localisation/TextFormat.h"
#include "model/CertificateNotice.h"

namespace {

constexpr int kClientWidth = 420;
constexpr int kClientHeight = 400;
// The span of the time axis: a sample this much older than the newest one sits at the field's left
// edge.
constexpr double kHourMs = 3600.0 * 1000.0;
constexpr double kMegabyte = 1024.0 * 1024.0;

// The user's local time of day of a system time.
std::wstring LocalTimeOfDay(const FILETIME& time) {
  SYSTEMTIME utc{}, local{};
  // "?" stands for any failed conversion or formatting.
  if (!FileTimeToSystemTime(&time, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return L"?";
  wchar_t text[64] = {};
  if (!GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &local, nullptr, text, static_cast<int>(std::size(text))))
    return L"?";
  return text;
}

double SampleValue(const TProcessSample& sample, TPlotKind kind) {
  // Memory is private bytes in MB; the processor share becomes a percentage, so 0.25 becomes 25.
  return kind == TPlotKind::Memory ? static_cast<double>(sample.PrivateBytes) / kMegabyte
                                   : sample.ProcessorShare * 100.0;
}

void TextAt(HDC dc, int x, int y, const std::wstring& text, UINT align) {
  SetTextAlign(dc, align);
  TextOutW(dc, x, y, text.c_str(), static_cast<int>(text.size()));
}

}  // namespace

std::wstring UptimeText(ULONGLONG seconds) {
  wchar_t text[64] = {};
  // 90061 seconds gives "1 d 01:01:01"; 3725 seconds gives "01:02:05", with no day part.
  const ULONGLONG days = seconds / 86400;
  const unsigned hours = static_cast<unsigned>(seconds / 3600 % 24);
  const unsigned minutes = static_cast<unsigned>(seconds / 60 % 60);
  const unsigned rest = static_cast<unsigned>(seconds % 60);
  if (days)
    swprintf(text, std::size(text), L"%llu d %02u:%02u:%02u", days, hours, minutes, rest);
  else
    swprintf(text, std::size(text), L"%02u:%02u:%02u", hours, minutes, rest);
  return text;
}

TServerDetailsTexts DecideServerDetails(int serverState, const TServerHealthView& health, const FILETIME& now) {
  TServerDetailsTexts texts;
  const std::wstring none = MessageText(kDetailsNone);
  // Not running, or no process id: nothing else from the view is shown.
  if (serverState != SERVICE_RUNNING || !health.ProcessId) {
    texts.ProcessId = MessageText(kDetailsNotRunning);
    texts.Uptime = none;
    texts.LastAnswer = none;
    return texts;
  }
  texts.ProcessId = std::to_wstring(health.ProcessId);
  texts.Restricted = health.ProcessUnreadable;
  if (health.HasProcessStart) {
    const ULONGLONG start = FileTimeUnits(health.ProcessStart);
    const ULONGLONG current = FileTimeUnits(now);
    // FILETIME counts 100 ns units, so /10^7 gives seconds; a start later than now gives 0 instead
    // of wrapping round.
    texts.Uptime = UptimeText(current > start ? (current - start) / 10000000ull : 0);
  } else {
    texts.Uptime = none;
  }
  if (health.HasLastAnswer)
    texts.LastAnswer = FormatText(MessageText(kDetailsAnswer),
                                  {LocalTimeOfDay(health.LastAnswer), std::to_wstring(health.LastLatencyMs)});
  else
    texts.LastAnswer = MessageText(kDetailsNoAnswer);
  return texts;
}

double PlotScaleTop(const std::deque<TProcessSample>& samples, TPlotKind kind) {
  double largest = 0;
  for (const TProcessSample& sample : samples) largest = std::max(largest, SampleValue(sample, kind));
  // The next multiple of ten, between 10 and 100: 37.2 gives 40, and no samples give 10.
  if (kind == TPlotKind::Processor) return std::clamp(std::ceil(largest / 10.0) * 10.0, 10.0, 100.0);
  // 1, 2 or 5 times a power of ten, in MB.
  double top = 1;
  // The scale climbs 1, 2, 5, 10, 20, 50 and so on: a largest value of 130 MB ends at 200, and no
  // samples keep 1.
  while (top < largest) {
    // The small epsilon stops log10 of an exact power such as 100 from landing just under 2 and
    // picking the decade below.
    const double decade = std::pow(10.0, std::floor(std::log10(top) + 1e-9));
    const double step = top / decade;
    top = (step < 1.5 ? 2 : step < 3 ? 5 : 10) * decade;
  }
  return top;
}

std::wstring PlotValueText(double value, TPlotKind kind) {
  wchar_t text[64] = {};
  // "%%" prints one percent sign.
  swprintf(text, std::size(text), kind == TPlotKind::Memory ? L"%.1f MB" : L"%.1f %%", value);
  return text;
}

void DrawSamplePlot(HDC dc, const RECT& area, const std::deque<TProcessSample>& samples, TPlotKind kind, HFONT font) {
  // The whole area is filled first, so the plot needs no erase of its own.
  FillRect(dc, &area, GetSysColorBrush(COLOR_WINDOW));
  HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  const int line = metrics.tmHeight;

  // The drawing field, with room for the scale on the left and the time below.
  RECT field{area.left + 56, area.top + 4, area.right - 6, area.bottom - line - 4};
  TUniqueGdi framePen(CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW)));
  HGDIOBJ oldPen = SelectObject(dc, framePen.get());
  // With the null brush, Rectangle and Ellipse draw outlines only.
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, field.left, field.top, field.right, field.bottom);
  const double top = PlotScaleTop(samples, kind);
  TextAt(dc, field.left - 4, field.top, PlotValueText(top, kind), TA_RIGHT | TA_TOP);
  TextAt(dc, field.left - 4, field.bottom - line, PlotValueText(0, kind), TA_RIGHT | TA_TOP);
  TextAt(dc, field.left, field.bottom + 2, MessageText(kDetailsHourAgo), TA_LEFT | TA_TOP);
  TextAt(dc, field.right, field.bottom + 2, MessageText(kDetailsNow), TA_RIGHT | TA_TOP);

  if (samples.empty()) {
    TextAt(dc, (field.left + field.right) / 2, (field.top + field.bottom - line) / 2,
           MessageText(kDetailsNoSamples), TA_CENTER | TA_TOP);
  } else {
    // Ages count from the newest sample, not from now, so the newest sample always sits at the
    // right edge.
    const ULONGLONG newest = samples.back().Tick;
    const double width = field.right - field.left - 2;
    const double height = field.bottom - field.top - 2;
    std::vector<POINT> points;
    points.reserve(samples.size());
    for (const TProcessSample& sample : samples) {
      const double age = static_cast<double>(newest - sample.Tick);
      // The cap keeps points inside the field when the processor scale stops at 100.
      const double value = std::min(SampleValue(sample, kind), top);
      // With an inner width of 336 pixels, a sample 30 minutes older than the newest sits 168
      // pixels left of the right edge.
      points.push_back({field.right - 1 - static_cast<LONG>(std::lround(age / kHourMs * width)),
                        field.bottom - 1 - static_cast<LONG>(std::lround(value / top * height))});
    }
    // Two lines of one pixel, one above the other: a pen wider than one pixel is drawn as a polygon for each
    // segment, some 60 times slower (Wine measured 29 ms for an hour of samples against 0.5 ms).
    TUniqueGdi linePen(CreatePen(PS_SOLID, 1, GetSysColor(COLOR_HIGHLIGHT)));
    SelectObject(dc, linePen.get());
    // Polyline needs two points, so a lone sample is drawn as a small circle.
    if (points.size() == 1) {
      Ellipse(dc, points[0].x - 2, points[0].y - 2, points[0].x + 2, points[0].y + 2);
    } else {
      Polyline(dc, points.data(), static_cast<int>(points.size()));
      for (POINT& point : points) --point.y;
      Polyline(dc, points.data(), static_cast<int>(points.size()));
    }
    // The frame pen goes back in, so the line pen is not selected when its handle is destroyed at
    // the end of the block.
    SelectObject(dc, framePen.get());
    // The current value, at the top right inside the field.
    TextAt(dc, field.right - 4, field.top + 2,
           FormatText(MessageText(kDetailsCurrent), {PlotValueText(SampleValue(samples.back(), kind), kind)}),
           TA_RIGHT | TA_TOP);
  }
  // The original objects go back before the frame pen is destroyed on return.
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  if (oldFont) SelectObject(dc, oldFont);
}

TServerDetailsForm::TServerDetailsForm(HINSTANCE instance, HWND owner, TManagerModel& model)
    : TForm(L"TServerDetailsForm"), _model(model) {
  // The handlers are set before CreateFromTemplate makes the window and its controls.
  CloseButton.OnClick = [this] { Close(); };
  MemoryPlot.OnDrawItem = [this](const DRAWITEMSTRUCT& item) { return DrawPlot(item, TPlotKind::Memory); };
  ProcessorPlot.OnDrawItem = [this](const DRAWITEMSTRUCT& item) { return DrawPlot(item, TPlotKind::Processor); };
  CreateFromTemplate(instance, IDD_SERVER_DETAILS_FORM, owner);
}

void TServerDetailsForm::OnCreate() {
  ResourceStrings().TranslateForm(*this);
  // Positions in pixels of the client area; the template's dialog units only approximate them.
  struct TPlace {
    TControl* control;
    int x, y, width, height;
  };
  // Rows are 18 pixels apart inside a 10-pixel margin; the certificate text takes the label's row
  // at full width, since that label stays hidden.
  const TPlace places[] = {
      {&LabelProcess, 10, 10, 100, 16},      {&ProcessText, 112, 10, 298, 16},
      {&LabelUptime, 10, 28, 100, 16},       {&UptimeValue, 112, 28, 298, 16},
      {&LabelAnswer, 10, 46, 100, 16},       {&AnswerText, 112, 46, 298, 16},
      {&LabelCertificate, 10, 64, 100, 16},  {&CertificateText, 10, 64, 400, 16},
      {&RestrictedNotice, 10, 84, 400, 30},  {&LabelMemory, 10, 118, 400, 16},
      {&MemoryPlot, 10, 136, 400, 100},      {&LabelProcessor, 10, 242, 400, 16},
      {&ProcessorPlot, 10, 260, 400, 100},   {&CloseButton, 335, 368, 75, 25},
  };
  for (const TPlace& place : places)
    MoveWindow(place.control->Handle(), place.x, place.y, place.width, place.height, FALSE);
  // The client area then becomes 420 by 400 pixels, centred.
  SetClientSizeCentred(kClientWidth, kClientHeight);
}

void TServerDetailsForm::OnShow() { RefreshDetails(); }

void TServerDetailsForm::OnCommand(int id, int) {
  // Enter and Escape arrive as IDOK and IDCANCEL, and both close the dialog.
  if (id == IDCANCEL || id == IDOK) Close();
}

void TServerDetailsForm::RefreshDetails() {
  const TServerHealthView health = _model.Health.View();
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  // Entry 0 of ServiceStates is what DecideServerDetails compares with SERVICE_RUNNING.
  const TServerDetailsTexts texts = DecideServerDetails(_model.ServiceStates[0], health, now);
  ProcessText.SetCaption(texts.ProcessId);
  UptimeValue.SetCaption(texts.Uptime);
  AnswerText.SetCaption(texts.LastAnswer);
  // The certificate's line as the settings dialog shows it ("Certificate valid until ...", or why there is no
  // date), on its own: it names itself, so the "Certificate:" label stays hidden. Nothing without a secure connector.
  const TCertificateNotice certificate = CurrentCertificateNotice(_model.Certificate());
  SetCertificateLine(certificate.Line);
  LabelCertificate.SetVisible(false);
  CertificateText.SetVisible(certificate.Level != TCertificateLevel::None);
  RestrictedNotice.SetCaption(MessageText(kDetailsRestricted));
  RestrictedNotice.SetVisible(texts.Restricted);
  // When the process is marked unreadable, both plots and their labels are hidden and the notice
  // shows instead.
  for (TControl* plot : {static_cast<TControl*>(&MemoryPlot), static_cast<TControl*>(&ProcessorPlot),
                         static_cast<TControl*>(&LabelMemory), static_cast<TControl*>(&LabelProcessor)})
    plot->SetVisible(!texts.Restricted);
  // The copy lets painting read no model state; the plots show it until the next refresh.
  _samples = _model.Health.Samples();
  // FALSE: no erase, since DrawSamplePlot fills the whole area itself.
  InvalidateRect(MemoryPlot.Handle(), nullptr, FALSE);
  InvalidateRect(ProcessorPlot.Handle(), nullptr, FALSE);
}

bool TServerDetailsForm::DrawPlot(const DRAWITEMSTRUCT& item, TPlotKind kind) {
  const RECT& area = item.rcItem;
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  // Drawn apart and copied at once, so a redraw does not flicker.
  TUniqueDc memory(CreateCompatibleDC(item.hDC));
  TUniqueGdi bitmap(CreateCompatibleBitmap(item.hDC, width, height));
  // Without a memory DC or bitmap, the plot is drawn straight into the control's DC.
  if (!memory || !bitmap) {
    DrawSamplePlot(item.hDC, area, _samples, kind, reinterpret_cast<HFONT>(SendMessageW(Handle(), WM_GETFONT, 0, 0)));
    return true;
  }
  HGDIOBJ old = SelectObject(memory.get(), bitmap.get());
  // In the memory bitmap, the drawing starts at 0, 0; BitBlt then places it at the item's
  // rectangle.
  const RECT local{0, 0, width, height};
  DrawSamplePlot(memory.get(), local, _samples, kind, reinterpret_cast<HFONT>(SendMessageW(Handle(), WM_GETFONT, 0, 0)));
  BitBlt(item.hDC, area.left, area.top, width, height, memory.get(), 0, 0, SRCCOPY);
  // The old bitmap goes back before the memory DC and the bitmap are freed.
  SelectObject(memory.get(), old);
  // True reports the item as drawn.
  return true;
}
