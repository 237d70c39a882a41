#pragma once
// Tells property-change receivers, always on the user-interface thread: at
// once when the change is announced there, otherwise through the
// dispatcher's queue.
#include <vector>

#include "framework/SDispatcher.h"

class IReceiverPropertyChanged {
 public:
  virtual ~IReceiverPropertyChanged() = default;
  virtual void OnPropertyChanged(int propertyType) = 0;
};

class SNotifyPropertyChanged : public IDispatcherInvokeDelegate {
 public:
  static constexpr int kPropertyChangedMessage = 2001;

  // Appends the receiver; FALSE when it is in the list already. User-
  // interface thread only; receivers are never removed, so each must live
  // as long as the notifier.
  BOOL AddReceiver(IReceiverPropertyChanged* receiver);
  // Any thread.
  void NotifyPropertyChanged(int propertyType);

  void Dispatcher_Invoked(SInvokeArgument* arg) final;

 private:
  void TellReceivers(int propertyType);

  std::vector<IReceiverPropertyChanged*> m_receivers;  // user-interface thread only
};
