#include "framework/STextAudit.h"

#include <algorithm>
#include <set>
#include <string>

#include "framework/SWindowBase.h"
#include "olvo/mutex.h"

std::atomic<bool> STextAudit::s_enabled{false};

namespace {

// Glyphs may reach this far (design units) past an edge before it counts:
// antialiasing bleeds a pixel and rectangles are snapped to whole pixels;
// sideways, letters such as "J" or "ť" lean a little past their advance
// as the font designs them, which no one reads as cut.
constexpr double kTolerance = 1.0;
constexpr double kSideTolerance = 2.0;
// More texts than this in one painting are not compared (none of ours
// comes near it).
constexpr size_t kTextsPerPass = 4000;
constexpr size_t kMaxReports = 20000;

struct PassText {
  const SWindowBase* widget;
  CString text;
  SRect visible;  // where its glyphs show, after every clip
  STextReport report;
};

olvo::Mutex g_lock;
std::vector<STextReport> g_reports OLVO_GUARDED_BY(g_lock);
std::vector<std::wstring> g_wholeNames OLVO_GUARDED_BY(g_lock);  // spaces as no-break spaces
std::set<std::wstring> g_reportKeys OLVO_GUARDED_BY(g_lock);
std::set<const SWindowBase*> g_shortening OLVO_GUARDED_BY(g_lock);
// How many widgets g_shortening holds: a widget going takes the lock only
// when some widget is in it.
std::atomic<size_t> g_shorteningCount{0};
thread_local const SWindowBase* t_drawing = nullptr;
thread_local int t_passDepth = 0;
thread_local std::vector<PassText>* t_pass = nullptr;
thread_local const void* t_passPicture = nullptr;

bool Overflows(const SRect& inner, const SRect& outer, double scale) {
  const double side = kSideTolerance * scale;
  const double edge = kTolerance * scale;
  return inner.left < outer.left - side || inner.top < outer.top - edge || inner.right > outer.right + side ||
         inner.bottom > outer.bottom + edge;
}

bool Meets(const SRect& a, const SRect& b) {
  SRect meet;
  if (!SRect::Intersect(a, b, meet)) return false;
  return meet.Width() > kTolerance && meet.Height() > kTolerance;
}

CString NameOf(const SWindowBase* widget) {
  const CString name = widget->GetName();
  return name.IsEmpty() ? widget->GetClassName() : name;
}

// The widget's names from below the root down to it; the root's own name.
void Identify(const SWindowBase* widget, CString& frame, CString& path) {
  std::vector<const SWindowBase*> chain;
  for (const SWindowBase* w = widget; w != nullptr; w = w->GetParent()) chain.push_back(w);
  frame = NameOf(chain.back());
  path.Empty();
  for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) {
    if (!path.IsEmpty()) path += L"/";
    path += NameOf(*it);
  }
  if (chain.size() == 1) path = frame;
}

void Keep(const STextReport& report) {
  std::wstring key = report.frame.str() + L'\t' + report.widget.str() + L'\t' + report.text.str() + L'\t' +
                     report.reason.str();
  olvo::MutexLock hold(g_lock);
  if (g_reports.size() >= kMaxReports || !g_reportKeys.insert(std::move(key)).second) return;
  g_reports.push_back(report);
}

// A text with its spaces as no-break spaces, the same length: a name set
// with plain spaces matches one filled in whole.
std::wstring NoBreak(std::wstring text) {
  for (wchar_t& c : text) c = c == L' ' ? L'\u00A0' : c;
  return text;
}

// The whole names of which a line begins inside an occurrence in `text`.
std::vector<std::wstring> BrokenNames(const wchar_t* text, const std::vector<int>& lineStarts) {
  std::vector<std::wstring> broken;
  if (lineStarts.empty()) return broken;
  std::vector<std::wstring> names;
  {
    olvo::MutexLock hold(g_lock);
    names = g_wholeNames;
  }
  const std::wstring flat = NoBreak(text);
  for (const std::wstring& name : names) {
    bool found = false;
    for (size_t at = flat.find(name); at != std::wstring::npos && !found; at = flat.find(name, at + 1)) {
      for (int start : lineStarts) {
        if (static_cast<size_t>(start) > at && static_cast<size_t>(start) < at + name.size()) found = true;
      }
    }
    if (found) broken.push_back(name);
  }
  return broken;
}

CString Flat(const CString& text) {
  CString out = text;
  out.Replace(L"\t", L" ");
  out.Replace(L"\r", L" ");
  out.Replace(L"\n", L" ");
  return out;
}

}  // namespace

bool STextAudit::IsAvailable() {
#ifdef OLVO_TEXT_AUDIT
  return true;
#else
  return false;
#endif
}

void STextAudit::SetEnabled(bool enabled) { s_enabled.store(enabled && IsAvailable()); }

std::vector<STextReport> STextAudit::Reports() {
  olvo::MutexLock hold(g_lock);
  return g_reports;
}

void STextAudit::SetWholeNames(const std::vector<CString>& names) {
  olvo::MutexLock hold(g_lock);
  g_wholeNames.clear();
  for (const CString& name : names) {
    if (!name.IsEmpty()) g_wholeNames.push_back(NoBreak(name.str()));
  }
}

void STextAudit::SetShortensTexts(const SWindowBase* widget, bool on) {
  if (widget == nullptr || (!on && g_shorteningCount.load() == 0)) return;
  olvo::MutexLock hold(g_lock);
  if (on) {
    g_shortening.insert(widget);
  } else {
    g_shortening.erase(widget);
  }
  g_shorteningCount.store(g_shortening.size());
}

bool STextAudit::ShortensTexts(const SWindowBase* widget) {
  if (g_shorteningCount.load() == 0) return false;
  olvo::MutexLock hold(g_lock);
  return g_shortening.count(widget) != 0;
}

void STextAudit::Clear() {
  olvo::MutexLock hold(g_lock);
  g_reports.clear();
  g_reportKeys.clear();
}

CString STextAudit::Describe(const STextReport& r) {
  return Flat(r.frame) + L"\t" + Flat(r.widget) + L"\t" + Flat(r.widgetClass) + L"\t" + Flat(r.text) + L"\t" +
         Flat(r.reason);
}

// ---------------------------------------------------------------- painting

STextAudit::PaintPass::PaintPass(const void* picture) : m_active(IsEnabled()) {
  if (!m_active) return;
  if (t_passDepth++ > 0) return;
  t_pass = new std::vector<PassText>();
  t_passPicture = picture;
}

STextAudit::PaintPass::~PaintPass() {
  if (!m_active || --t_passDepth > 0) return;
  std::vector<PassText>* texts = t_pass;
  t_pass = nullptr;
  t_passPicture = nullptr;
  if (texts == nullptr) return;
  // Each text against those drawn before it: the later one is drawn over.
  for (size_t i = 0; i < texts->size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      const PassText& under = (*texts)[j];
      const PassText& over = (*texts)[i];
      // A text drawn again in its place (by its widget, or by a twin that
      // fades over it) is not another text.
      if (under.text == over.text && (under.widget == over.widget || under.visible == over.visible)) continue;
      if (!Meets(under.visible, over.visible)) continue;
      STextReport report = over.report;
      report.reason = L"drawn over the text of " + under.report.widget + L" (\"" + under.text + L"\")";
      Keep(report);
    }
  }
  delete texts;
}

STextAudit::Drawing::Drawing(const SWindowBase* widget) : m_previous(t_drawing), m_active(IsEnabled()) {
  if (m_active) t_drawing = widget;
}

STextAudit::Drawing::~Drawing() {
  if (m_active) t_drawing = m_previous;
}

void STextAudit::NoteText(const void* picture, const wchar_t* text, const SRect& box, const SRect& textRect,
                          const SRect& glyphs, const SRect& visible, bool ellipsized, double scale,
                          const std::vector<int>& lineStarts) {
  // A text drawn outside any widget's drawing (a picture made on its own)
  // has no box to be judged by.
  if (!IsEnabled() || t_drawing == nullptr || text == nullptr || *text == 0) return;
  STextReport report;
  Identify(t_drawing, report.frame, report.widget);
  report.widgetClass = t_drawing->GetClassName();
  report.text = text;
  report.box = box;
  report.textRect = textRect;
  report.glyphs = glyphs;
  if (Overflows(glyphs, textRect, scale)) {
    STextReport cut = report;
    cut.reason = ellipsized ? L"cut although shortened with an ellipsis" : L"cut without an ellipsis";
    Keep(cut);
  } else if (ellipsized && !ShortensTexts(t_drawing)) {
    STextReport shortened = report;
    shortened.reason = L"shortened with an ellipsis";
    Keep(shortened);
  }
  for (std::wstring& name : BrokenNames(text, lineStarts)) {
    STextReport broken = report;
    for (wchar_t& c : name) c = c == L'\u00A0' ? L' ' : c;
    broken.reason = L"breaks the name \"" + CString(name.c_str()) + L"\" across lines";
    Keep(broken);
  }
  // Only what shows counts from here: the glyphs within the text's
  // rectangle (the text is clipped to it) and within the picture's clip.
  SRect shown;
  if (!SRect::Intersect(glyphs, textRect, shown)) return;
  if (Overflows(shown, box, scale)) {
    STextReport outside = report;
    outside.reason = L"drawn outside its box";
    Keep(outside);
  }
  if (visible.Width() > 0 && visible.Height() > 0) {
    SRect clipped;
    if (!SRect::Intersect(shown, visible, clipped)) return;
    shown = clipped;
  }
  if (t_pass != nullptr && picture == t_passPicture && t_pass->size() < kTextsPerPass) {
    t_pass->push_back(PassText{t_drawing, report.text, shown, report});
  }
}
