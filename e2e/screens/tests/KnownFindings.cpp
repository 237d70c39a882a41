// Faults of the screens that are being mended on their own; the walk lets
// each pass until its mend lands, then its entry goes. A new fault is
// mended, not listed here.
#include "ScreensWalk.h"

namespace screenswalk {

namespace {

const std::vector<std::string> kJapanese = {"ja-JP"};

}  // namespace

const std::vector<KnownFinding>& KnownFindings() {
  static const std::vector<KnownFinding> known = {
      // Left of the welcome view's cut lines once they take the font's
      // height: its line splitting breaks only at spaces, so a Japanese
      // description keeps a line wider than the view.
      {"welcome view: a line without spaces is not broken to the width", "welcome",
       "MainPanel/ContentArea/Main View/Dummy View/", "cut", kJapanese},
  };
  return known;
}

}  // namespace screenswalk
