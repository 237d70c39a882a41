/*
 * Reads a widget's name, class, geometry and state into texts keyed by field number, and passes
 * them to a view while finding is switched on. SetFindChecked keeps that switch and hands it on to
 * the main window; ShowWindowBase then moves the highlight and sends the view the texts that
 * FinderValuesOf made. The finder window itself comes from a replaceable factory, so a caller must
 * be ready to get none.
 */
#include "app/SWidgetFinder.h"

#include <cinttypes>
#include <cstdint>

#include "framework/SWindowBase.h"
#include "framework/SWindowFrame.h"

namespace olvoapp {

namespace {

// A static inside the function is built at first use, so a factory can be registered even during
// another file's static initialisation.
WidgetFinderFactory& Factory() {
  static WidgetFinderFactory factory;
  return factory;
}

const wchar_t* YesNo(bool yes) { return yes ? L"Yes" : L"No"; }

CString Area(const wchar_t* format, const SRect& r) {
  CString text;
  text.Format(format, r.left, r.top, r.right - r.left, r.bottom - r.top);
  return text;
}

}  // namespace

std::map<int, CString> FinderValuesOf(SWindowBase* widget) {
  std::map<int, CString> values;
  if (widget == nullptr) return values;
  values[kFinderWindowName] = widget->GetName();
  // Every digit of the address, whatever the pointer width.
  CString address;
  address.Format(sizeof(void*) == 8 ? L"0x%016llX" : L"0x%08llX",
                 static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(widget)));
  values[kFinderAddress] = address;
  values[kFinderBaseName] = widget->GetBaseClassName();
  values[kFinderClassName] = widget->GetClassName();
  const SMargin m = widget->GetMargin();
  CString margin;
  margin.Format(L"(L,T,R,B)=(%.3f,%.3f,%.3f,%.3f)", m.left, m.top, m.right, m.bottom);
  values[kFinderMargin] = margin;
  const SSize s = widget->GetSize();
  CString size;
  size.Format(L"(W,H)=(%.3f,%.3f)", s.width, s.height);
  values[kFinderSize] = size;

  SRect own;
  widget->GetRect(own, kSpaceTarget, TRUE);
  SRect local = own;
  if (SWindowBase* parent = widget->GetParent()) {
    // In its parent: the offset from the parent's rectangle.
    SRect outer;
    parent->GetRect(outer, kSpaceTarget, TRUE);
    // With own.left at 130 and outer.left at 100 the local left is 30, while the size stays.
    // Without a parent, local remains equal to own.
    local = SRect(own.left - outer.left, own.top - outer.top, own.Width(), own.Height());
  }
  values[kFinderAreaLocal] = Area(L"(L,T,W,H)=(%.3f,%.3f,%.3f,%.3f)", local);
  values[kFinderAreaOwner] = Area(L"(L,T,W,H)=(%.1f,%.1f,%.1f,%.1f)", own);
  SRect window;
  widget->GetRect(window, kSpaceWindow, TRUE);
  values[kFinderAreaMain] = Area(L"(L,T,W,H)=(%.3f,%.3f,%.3f,%.3f)", window);

  values[kFinderEnabled] = YesNo(widget->GetEnabled() == TRUE);
  values[kFinderClient] = YesNo(!widget->IsPinned());
  values[kFinderHasChild] = YesNo(!widget->GetChildren().empty());
  CString focus;
  focus.Format(L"%s(%s)", YesNo(widget->IsFocusable() != FALSE), YesNo(widget->IsFocused() != FALSE));
  values[kFinderFocusable] = focus;
  return values;
}

void SWidgetFinderPage::SetFindChecked(bool checked, SWindowFrame* mainWindow) {
  m_checked = checked;
  if (!checked && m_view != nullptr) m_view->HideHighlight();
  if (mainWindow != nullptr) mainWindow->EnableWidgetFinder(checked ? TRUE : FALSE);
}

void SWidgetFinderPage::ShowWindowBase(SWindowFrame* window, SWindowBase* widget) {
  if (!m_checked || widget == nullptr || m_view == nullptr) return;
  // A disable filter leaves the highlight and the target where they were, but its values still
  // reach the view below.
  if (widget->GetClassName().CompareNoCase(L"SDisableFilter") != 0) {
    m_target = window;
    SRect screen;
    widget->GetRect(screen, kSpaceScreen, TRUE);
    // The casts cut each figure towards zero on its own: left 10.6 and width 20.6 give 10 and 20.
    m_view->ShowHighlight(SRect(static_cast<int>(screen.left), static_cast<int>(screen.top),
                                static_cast<int>(screen.Width()), static_cast<int>(screen.Height())));
  }
  for (const auto& [field, text] : FinderValuesOf(widget)) m_view->SetValue(field, text);
}

void SetWidgetFinderFactory(WidgetFinderFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<IWidgetFinderWindow> MakeWidgetFinderWindow() {
  // An unset factory gives null, which the main frame takes as no finder to open.
  return Factory() ? Factory()() : nullptr;
}

}  // namespace olvoapp
