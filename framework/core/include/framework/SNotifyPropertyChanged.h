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
  // interface thread only; whoever adds a receiver removes it before it
  // goes away.
  BOOL AddReceiver(IReceiverPropertyChanged* receiver);
  // Takes the receiver out; FALSE when it was not in the list. User-
  // interface thread only; a change being told skips it from then on.
  BOOL RemoveReceiver(IReceiverPropertyChanged* receiver);
  // Any thread.
  void NotifyPropertyChanged(int propertyType);

  void Dispatcher_Invoked(SInvokeArgument* arg) final;

 private:
  void TellReceivers(int propertyType);

  std::vector<IReceiverPropertyChanged*> m_receivers;  // user-interface thread only
  bool m_isTelling = false;
  long m_telling = 0;  // while telling: the index of the receiver being told
};
