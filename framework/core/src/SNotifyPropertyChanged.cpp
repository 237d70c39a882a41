#include "framework/SNotifyPropertyChanged.h"

#include <algorithm>

#include "tarnic/Log.h"

BOOL SNotifyPropertyChanged::AddReceiver(IReceiverPropertyChanged* receiver) {
  if (receiver == nullptr) return FALSE;
  if (std::find(m_receivers.begin(), m_receivers.end(), receiver) != m_receivers.end()) return FALSE;
  m_receivers.push_back(receiver);
  return TRUE;
}

void SNotifyPropertyChanged::TellReceivers(int propertyType) {
  // By index: a receiver may add another one while it is told.
  for (size_t i = 0; i < m_receivers.size(); ++i) m_receivers[i]->OnPropertyChanged(propertyType);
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
  if (arg == nullptr || arg->message != kPropertyChangedMessage) return;
  TellReceivers(static_cast<int>(arg->param));
}
