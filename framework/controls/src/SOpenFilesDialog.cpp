#include "framework/controls/SOpenFilesDialog.h"

#include <locale>
#include <stdexcept>
#include <filesystem>
#include <memory>
#include <system_error>

#include "framework/SDispatcher.h"
#include "framework/SHost.h"
#include "framework/SPopupRegistry.h"
#include "framework/SWindowRegistry.h"
#include "framework/ThreadCheck.h"
#include "tarnic/Log.h"

namespace {

constexpr int kAccepted = 1;
constexpr int kCancelled = 2;

// The chooser as a popup of its owner: what GetWindow(owner,
// GW_ENABLEDPOPUP) finds while it is shown, and what closing all popups
// sends WM_CLOSE to. Its WM_CLOSE cancels the chooser.
class ChooserStandIn : public IWindowProc {
 public:
  // Registered for the whole life of the object, but without a chooser it is no enabled popup and
  // ignores WM_CLOSE.
  explicit ChooserStandIn(HWND owner) : m_owner(owner) { m_hwnd = SWindowRegistry::Instance().Register(this); }
  ~ChooserStandIn() override { SWindowRegistry::Instance().Unregister(m_hwnd); }
  ChooserStandIn(const ChooserStandIn&) = delete;
  ChooserStandIn& operator=(const ChooserStandIn&) = delete;

  void SetChooser(IFileChooser* chooser) { m_chooser = chooser; }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    (void)wParam;
    (void)lParam;
    if (message == WM_CLOSE && m_chooser != nullptr) m_chooser->Cancel();
    return 0;
  }
  HWND GetOwnerWindow() const override { return m_owner; }
  BOOL IsEnabledPopup() const override { return m_chooser != nullptr ? TRUE : FALSE; }

 private:
  HWND m_owner;
  HWND m_hwnd = nullptr;
  // Not owned; it must be cleared before the chooser is destroyed.
  IFileChooser* m_chooser = nullptr;  // while shown
};

// Unicode case mapping whatever the process's locale is (file names are
// not only ASCII); the classic mapping when the system has no UTF-8 locale.
const std::ctype<wchar_t>& Folding() {
  // Built once and kept to the end of the program, since the facet reference returned below is
  // valid only as long as its locale. An unknown locale name throws, which moves the loop on to
  // the next.
  static const std::locale folding = [] {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      try {
        return std::locale(name);
      } catch (const std::runtime_error&) {
      }
    }
    return std::locale::classic();
  }();
  return std::use_facet<std::ctype<wchar_t>>(folding);
}

bool IsFolder(const CString& path) {
  if (path.IsEmpty()) return false;
  std::error_code error;
  // The overload with an error code returns false for a missing or unreadable path instead of
  // throwing.
  return std::filesystem::is_directory(std::filesystem::path(path.ToUtf8()), error);
}

}  // namespace

// Turns each letter that has two cases into a bracket pair, so "*.Txt" becomes "*.[tT][xX][tT]".
// Characters with one form, such as the star and the dot, pass unchanged.
CString CaseFoldGlob(const CString& pattern) {
  const std::wstring in = pattern.GetString();
  std::wstring out;
  for (size_t i = 0; i < in.size(); ++i) {
    const wchar_t c = in[i];
    // An escaped character is copied with its backslash and not folded. A backslash at the very
    // end has nothing to escape and is kept as a plain character.
    if (c == L'\\' && i + 1 < in.size()) {
      out += c;
      out += in[++i];
      continue;
    }
    if (c == L'[') {
      // A bracket expression is kept whole (it names its own characters).
      const size_t close = in.find(L']', i + 2);
      // The search skips the first character after the bracket, so in "[]a]" the first ] is a
      // member and the last one closes. Without a closing bracket the [ is copied alone.
      if (close != std::wstring::npos) {
        out.append(in, i, close - i + 1);
        i = close;
        continue;
      }
    }
    const wchar_t lower = Folding().tolower(c);
    const wchar_t upper = Folding().toupper(c);
    if (lower == upper) {
      out += c;
    } else {
      out += L'[';
      out += lower;
      out += upper;
      out += L']';
    }
  }
  return CString(out.c_str());
}

// Reads pairs of name and patterns: "Images|*.png;*.jpg|All|*" gives two entries, the first with
// two patterns.
std::vector<SFileChooserFilter> ParseFileFilter(const CString& filter) {
  std::vector<SFileChooserFilter> filters;
  int pos = 0;
  for (;;) {
    const CString name = filter.Tokenize(L"|", pos);
    if (name.IsEmpty()) break;
    SFileChooserFilter entry;
    entry.name = name;
    const CString patterns = filter.Tokenize(L"|", pos);
    int at = 0;
    for (CString p = patterns.Tokenize(L";", at); !p.IsEmpty(); p = patterns.Tokenize(L";", at)) {
      p.Trim();
      if (!p.IsEmpty()) entry.patterns.push_back(CaseFoldGlob(p));
    }
    filters.push_back(std::move(entry));
    // A last name without patterns is still added, with an empty list.
    if (patterns.IsEmpty()) break;
  }
  return filters;
}

int ShowOpenFilesDialog(SWindowFrame* owner, std::vector<CString>* paths, const CString& filter,
                        const CString& initialFolder, const CString& title, BOOL multiple, BOOL registerPopup) {
  OLVO_ASSERT_UI_THREAD();
  IFileChooserHost* files = SHost::Get().files;
  SDispatcher* dispatcher = SDispatcher::GetInstance();
  if (files == nullptr || dispatcher == nullptr) {
    TLOG(2, L"no file chooser on this desktop");
    return kCancelled;
  }
  const HWND ownerHwnd = owner != nullptr ? owner->GetSafeHwnd() : nullptr;
  SFileChooserRequest request;
  request.owner = ownerHwnd;
  request.title = title;
  // A path that is not an existing folder is dropped, and the chooser opens without an initial
  // folder.
  if (IsFolder(initialFolder)) request.initialFolder = initialFolder;
  request.filters = ParseFileFilter(filter);
  request.multiple = multiple;

  ChooserStandIn standIn(ownerHwnd);
  if (registerPopup) {
    SPopupEntry entry;
    entry.kind = SPopupEntry::kNativeWindow;
    entry.handle = ownerHwnd;
    SPopupRegistry::GetInstance()->Add(entry);
  }

  // The callback writes to these variables by reference. They are declared before the chooser and
  // so outlive it.
  int result = kCancelled;
  std::vector<CString> chosen;
  SDispatcherFrame loop;
  bool answered = false;
  std::unique_ptr<IFileChooser> chooser(
      files->ShowOpenFiles(request, [&](BOOL accepted, std::vector<CString> list) {
        answered = true;
        result = accepted ? kAccepted : kCancelled;
        chosen = std::move(list);
        loop.m_continue = FALSE;
      }));
  if (chooser) {
    standIn.SetChooser(chooser.get());
    dispatcher->HoldInvokes();
    // The callback may already have run inside ShowOpenFiles; the loop must then not wait for a
    // second answer.
    loop.m_continue = answered ? FALSE : TRUE;
    // The loop can return before there is an answer, so it is entered again until the callback has
    // run or the program ends.
    while (!answered) {
      if (dispatcher->RunMessageLoop(&loop) == 0) {
        // The program ends: the chooser goes without an answer.
        TLOG(1, L"the program ends while the file chooser is open");
        break;
      }
    }
    // Cleared before the reset, or a WM_CLOSE arriving meanwhile would reach a destroyed chooser.
    standIn.SetChooser(nullptr);
    chooser.reset();
    dispatcher->ReleaseInvokes();
  } else {
    TLOG(2, L"the file chooser could not be shown");
  }
  if (registerPopup) SPopupRegistry::GetInstance()->RemoveByHandle(ownerHwnd);
  if (!answered) result = kCancelled;
  // Chosen files are appended: entries already in the caller's list stay, and a cancelled chooser
  // leaves the list untouched.
  if (result == kAccepted && paths != nullptr) paths->insert(paths->end(), chosen.begin(), chosen.end());
  return result;
}
