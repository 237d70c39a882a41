/*
 * Stacks children in a row or column, working out each offset from its own ordered list of them.
 * That list holds plain pointers, so adding, removing and asking for an offset first drop entries
 * the base class no longer counts as children.
 */
#include "framework/controls/SStackPanel.h"

#include <algorithm>

#include "framework/SDC.h"

SStackPanel::~SStackPanel() { m_stacked.clear(); }

void SStackPanel::ForgetDeparted() {
  const std::vector<SWindowBase*>& children = GetChildren();
  std::erase_if(m_stacked, [&children](SWindowBase* w) {
    return std::find(children.begin(), children.end(), w) == children.end();
  });
}

void SStackPanel::AddChild(SWindowBase* child) {
  if (child == nullptr) return;
  // This must precede the push: a child not yet in GetChildren would be dropped again.
  ForgetDeparted();
  m_stacked.push_back(child);
  SWindowBase::AddChild(child);
}

BOOL SStackPanel::RemoveChild(SWindowBase* child) {
  ForgetDeparted();
  auto it = std::find(m_stacked.begin(), m_stacked.end(), child);
  if (it != m_stacked.end()) m_stacked.erase(it);
  return SWindowBase::RemoveChild(child);
}

int SStackPanel::GetChildOffset(SWindowBase* child) {
  ForgetDeparted();
  const bool row = m_orientation != 0;
  int offset = 0;
  for (SWindowBase* stacked : m_stacked) {
    if (stacked == child) return offset;
    const SSize size = stacked->GetSize();
    // In a column with spacing 5, after heights 20 and 30, the third child starts at 60.
    offset = static_cast<int>(offset + (row ? size.width : size.height));
    offset += GetSpacing();
  }
  return 0;
}

void SStackPanel::OnDraw(SDC* dc) {
  SRect area;
  GetRect(area, kSpaceLocal, TRUE);
  if (border) {
    dc->FillRoundRect(&area, kBorderColor, 0);
    area = SRect::FromEdges(area.left + 1, area.top + 1, area.right - 1, area.bottom - 1);
  }
  dc->FillRoundRect(&area, backgroundColor, 0);
}
