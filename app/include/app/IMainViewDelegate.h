#pragma once
// How the home view, the music view and the transfer popup ask the main view
// for another of its views: 0 is the home view, 4 the music view.
class IMainViewDelegate {
 public:
  virtual void MainView_Changed(int view) { (void)view; }

 protected:
  ~IMainViewDelegate() = default;
};
