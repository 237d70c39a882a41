/*
 * Tells registered receivers about a changed property on the user-interface thread. A change
 * reported there is told at once; from another thread it goes through the dispatcher and comes
 * back in Dispatcher_Invoked. Without a dispatcher the change is logged and dropped.
 */
#include "framework/SNotifyPropertyChanged.h"

#include <algorithm>

#include "tarnic/Log.h"

BOOL SNotifyPropertyChanged::AddReceiver(IReceiverPropertyChanged* receiver) {
  if (receiver == nullptr) return FALSE;
  if (std::find(m_receivers.begin(), m_receivers.end(), receiver) != m_receivers.end()) return FALSE;
  m_receivers.push_back(receiver);
  return TRUE;
}

BOOL SNotifyPropertyChanged::RemoveReceiver(IReceiverPropertyChanged* receiver) {
  auto it = std::find(m_receivers.begin(), m_receivers.end(), receiver);
  if (it == m_receivers.end()) return FALSE;
  const long index = static_cast<long>(it - m_receivers.begin());
  m_receivers.erase(it);
  // A telling in progress past this entry goes on with the next receiver.
  if (m_isTelling && index <= m_telling) --m_telling;
  return TRUE;
}

void SNotifyPropertyChanged::TellReceivers(int propertyType) {
  // By index: a receiver may add or remove receivers while it is told.
  const bool outerTelling = m_isTelling;
  const long outer = m_telling;
  m_isTelling = true;
  // The size is read anew at each step, so a receiver added during the telling is told as well.
  for (m_telling = 0; m_telling < static_cast<long>(m_receivers.size()); ++m_telling) {
    m_receivers[static_cast<size_t>(m_telling)]->OnPropertyChanged(propertyType);
  }
  m_isTelling = outerTelling;
  m_telling = outer;
}

void SNotifyPropertyChanged::NotifyPropertyChanged(int propertyType) {
  SDispatcher* dispatcher = SDispatcher::GetInstance();
  if (dispatcher == nullptr) {
    TLOG(3, L"no dispatcher: property %d change dropped", propertyType);
    return;
  }
  if (dispatcher->IsUIThread()) {
    TellReceivers(propertyType);
  } else {
    dispatcher->Invoke(new SInvokeArgument(kPropertyChangedMessage, propertyType), this);
  }
}

void SNotifyPropertyChanged::Dispatcher_Invoked(SInvokeArgument* arg) {
  // Other messages are ignored; param carries the property type.
  if (arg == nullptr || arg->message != kPropertyChangedMessage) return;
  TellReceivers(static_cast<int>(arg->param));
}
