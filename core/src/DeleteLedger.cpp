/*
 * Keeps the track names still to be deleted for each pair of earbuds, in memory and in a text
 * record that is rewritten as names are added or settled. Add, Settle and the questions first call
 * EnsureLoaded, which waits for a background load or runs Load itself. Where locks nest, the order
 * is m_loadLock, m_writeLock, m_lock: the first covers the loader thread, the second changes to
 * the record, the third the map, and that one is not held during file access. Parse and Text are
 * two sides of one format and must change together.
 */
#include "core/DeleteLedger.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "devicecontroller/VolumeNames.h"
#include "olvo/file_safety.h"
#include "tarnic/Log.h"

namespace {

bool IsControl(wchar_t c) { return c < 0x20 || c == 0x7F; }

// A line of the record as text, or nothing when it is no UTF-8 text.
bool LineText(std::string_view line, CString& text) {
  // Converting back and comparing catches bytes that the conversion changed, so an accepted name
  // is written out again exactly as it was read.
  text = CString::FromUtf8(line);
  return text.ToUtf8() == line;
}

}  // namespace

DeleteLedger::DeleteLedger(std::string path, std::vector<CString> musicFolders)
    : m_path(path.empty() ? DefaultPath() : std::move(path)), m_musicFolders(std::move(musicFolders)) {}

// The loader works on this object, and destroying a std::thread that is still joinable would end
// the process.
DeleteLedger::~DeleteLedger() {
  olvo::MutexLock hold(m_loadLock);
  if (m_loader.joinable()) m_loader.join();
}

std::string DeleteLedger::DefaultPath() { return olvo::filesafety::UserFolder() + "/PendingDelete.txt"; }

// Gives the two ids one order, so that (L, R) and (R, L) reach the same map entry.
std::vector<CString> DeleteLedger::Sorted(std::vector<CString> pair) {
  std::sort(pair.begin(), pair.end());
  return pair;
}

// Accepts an absolute path of at least two parts whose first part is a music folder. With the
// folder "Music", "/Music/a.mp3" passes; "/Music" has a single part and "/Music/" ends in an empty
// one, so both fail. Parse and Add share this test, so a name taken by Add can also be read back.
bool DeleteLedger::IsTrackName(const CString& name, const std::vector<CString>& musicFolders) {
  const std::wstring& s = name.str();
  if (s.size() < 2 || s[0] != L'/') return false;
  // A backslash is a separator to the volume's jobs: "..\" would climb.
  if (std::any_of(s.begin(), s.end(), [](wchar_t c) { return IsControl(c) || c == L'\\'; })) return false;
  std::vector<std::wstring_view> parts;
  for (size_t from = 1;;) {
    const size_t end = s.find(L'/', from);
    const std::wstring_view part(s.data() + from, (end == std::wstring::npos ? s.size() : end) - from);
    if (part.empty() || part == L"." || part == L"..") return false;
    parts.push_back(part);
    if (end == std::wstring::npos) break;
    from = end + 1;
  }
  if (parts.size() < 2) return false;  // a file of the volume's root, or the folder itself
  const CString folder(std::wstring(parts.front()));
  return std::any_of(musicFolders.begin(), musicFolders.end(),
                     [&](const CString& music) { return volumenames::SameName(music, folder); });
}

// ---- reading ----

void DeleteLedger::LoadInBackground() {
  olvo::MutexLock hold(m_loadLock);
  // A loader that has finished but was not joined is still joinable, so no second thread starts.
  if (m_loader.joinable()) return;
  {
    olvo::MutexLock data(m_lock);
    if (m_loaded) return;
  }
  m_loader = std::thread([this] { Load(); });
}

// Load does not take m_loadLock, so joining the loader while holding it cannot deadlock. Load does
// take the other two locks, so a caller must hold neither.
void DeleteLedger::EnsureLoaded() {
  olvo::MutexLock hold(m_loadLock);
  if (m_loader.joinable()) m_loader.join();
  bool loaded;
  {
    olvo::MutexLock data(m_lock);
    loaded = m_loaded;
  }
  if (!loaded) Load();
}

void DeleteLedger::Reload() {
  olvo::MutexLock hold(m_loadLock);
  if (m_loader.joinable()) m_loader.join();
  {
    olvo::MutexLock data(m_lock);
    // Without this Load would return at its own check and the map would stay empty.
    m_loaded = false;
    m_pairs.clear();
  }
  Load();
}

void DeleteLedger::Load() {
  olvo::MutexLock writing(m_writeLock);
  {
    olvo::MutexLock data(m_lock);
    if (m_loaded) return;
  }
  std::string text, why;
  Pairs_ pairs;
  bool trusted = false;
  switch (olvo::filesafety::ReadBoundedRegularFile(m_path, kMaxRecordBytes, text, &why)) {
    case olvo::filesafety::BoundedRead::kMissing:
      break;
    case olvo::filesafety::BoundedRead::kRefused:
      break;
    case olvo::filesafety::BoundedRead::kRead:
      trusted = Parse(text, pairs, why);
      // Kept only where it can be kept up to date: a record that cannot be
      // rewritten cannot be crossed off either, and would repeat its
      // deletes at every start (over tracks the user has added back).
      if (trusted && !olvo::filesafety::WriteFileAtomically(m_path, Text(pairs))) {
        why = std::string("it cannot be rewritten: ") + std::strerror(errno);
        trusted = false;
      }
      break;
  }
  if (!why.empty() && !trusted) {
    // Parse may have filled some pairs before it met the fault, and a failed rewrite leaves all of
    // them here; none may be used.
    pairs.clear();
    const std::string aside = olvo::filesafety::SetFileAside(m_path);
    if (aside.empty()) {
      TLOG(3, L"the pending delete record %S is not trusted (%S) and cannot be set aside: nothing is deleted from it",
           m_path, why);
    } else {
      TLOG(3, L"the pending delete record %S is not trusted (%S); set aside as %S", m_path, why, aside);
    }
  }
  size_t owed = 0;
  for (const auto& [pair, owing] : pairs) owed += owing.names.size();
  if (owed > 0) TLOG(1, L"the pending delete record owes %d names", static_cast<int>(owed));
  // The map, the refusal and the flag change under one lock, so a reader that sees m_loaded set
  // also sees the pairs that belong to it.
  olvo::MutexLock data(m_lock);
  m_pairs = std::move(pairs);
  m_refusal = trusted ? std::string() : why;
  m_loaded = true;
}

// Takes the whole text or rejects it with the reason in `why`; on false, `pairs` may be partly
// filled. The lines L, R, an empty one and /Music/a.mp3 form two groups, the ids and the names of
// one pair.
bool DeleteLedger::Parse(const std::string& text, Pairs_& pairs, std::string& why) const {
  if (text.empty()) {
    why = "empty";
    return false;
  }
  if (text.back() != '\n') {
    why = "its last line is cut";
    return false;
  }
  // Groups of lines parted by one empty line: ids, names, ids, names...
  std::vector<std::vector<CString>> groups(1);
  std::string_view rest(text);
  size_t number = 0;
  while (!rest.empty()) {
    ++number;
    // The text is known to end in a newline, so one is found and end + 1 stays within `rest`.
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    if (line.size() > kMaxLineBytes) {
      why = "line " + std::to_string(number) + " is longer than " + std::to_string(kMaxLineBytes) + " bytes";
      return false;
    }
    if (line.empty()) {
      if (groups.back().empty()) {
        why = "line " + std::to_string(number) + " parts nothing";
        return false;
      }
      groups.emplace_back();
      continue;
    }
    CString value;
    if (!LineText(line, value)) {
      why = "line " + std::to_string(number) + " is not UTF-8 text";
      return false;
    }
    // The open group is counted too: with one or three groups it holds ids, with two or four
    // names.
    const bool ids = groups.size() % 2 == 1;
    if (ids ? std::any_of(value.str().begin(), value.str().end(), IsControl) : !IsTrackName(value, m_musicFolders)) {
      why = "line " + std::to_string(number) + (ids ? " is no earbud id" : " is no track of the music folder");
      return false;
    }
    groups.back().push_back(std::move(value));
  }
  // An empty line at the end of the text opens one more group that stays empty, so it is refused
  // here as well.
  if (groups.size() % 2 != 0 || groups.back().empty()) {
    why = "a pair without names";
    return false;
  }
  for (size_t g = 0; g < groups.size(); g += 2) {
    std::vector<CString> pair = Sorted(groups[g]);
    if (pair.size() != 2 || pair[0] == pair[1]) {
      why = "a pair of " + std::to_string(groups[g].size()) + " earbuds";
      if (pair.size() == 2) why = "a pair of one earbud named twice";
      return false;
    }
    // A pair listed twice is merged into one entry, and a repeated name keeps its first place.
    Owing& owing = pairs[pair];
    for (CString& name : groups[g + 1]) {
      if (owing.index.insert(name).second) owing.names.push_back(std::move(name));
    }
  }
  return true;
}

// ---- writing ----

std::string DeleteLedger::Text(const Pairs_& pairs) {
  std::string text;
  for (const auto& [pair, owing] : pairs) {
    // Add can leave an entry without names when it turns all of them down. Written out, it would
    // be ids with no names, which Parse refuses.
    if (owing.names.empty()) continue;
    // The empty line goes before each later pair and not after each one, since Parse accepts none
    // at the end.
    if (!text.empty()) text += '\n';
    for (const CString& id : pair) text += id.ToUtf8() + '\n';
    text += '\n';
    for (const CString& name : owing.names) text += name.ToUtf8() + '\n';
  }
  return text;
}

// Call with m_writeLock held, as Add and Settle do; otherwise an older snapshot could replace a
// newer one on disk. m_lock is held just for the snapshot, so the questions need not wait for the
// disk.
bool DeleteLedger::Write() {
  std::string text;
  {
    olvo::MutexLock data(m_lock);
    text = Text(m_pairs);
  }
  if (text.empty()) {
    // With nothing owed the file goes away, because Parse rejects an empty one. A file that is
    // already missing counts as success.
    if (::unlink(m_path.c_str()) == 0 || errno == ENOENT) return true;
    TLOG(3, L"the pending delete record %S cannot be removed (errno %d)", m_path, errno);
    return false;
  }
  if (!olvo::filesafety::WriteFileAtomically(m_path, text)) {
    TLOG(3, L"the pending delete record %S cannot be written (errno %d)", m_path, errno);
    return false;
  }
  return true;
}

// Returns the names that passed the test, including those owed already; these cause no write by
// themselves. If the write fails, the new names stay in memory and `written` gets false.
std::vector<CString> DeleteLedger::Add(const std::vector<CString>& pair, const std::vector<CString>& names,
                                       bool* written) {
  EnsureLoaded();
  // Set before the early return below, so a refused pair also reports false.
  if (written != nullptr) *written = false;
  const std::vector<CString> key = Sorted(pair);
  const bool ids = key.size() == 2 && key[0] != key[1] && !key[0].IsEmpty() &&
                   std::none_of(key.begin(), key.end(), [](const CString& id) {
                     return std::any_of(id.str().begin(), id.str().end(), IsControl);
                   });
  if (!ids) {
    TLOG(3, L"a delete of %d files is not for a pair of earbuds (%d named): nothing is deleted",
         static_cast<int>(names.size()), static_cast<int>(pair.size()));
    return {};
  }
  std::vector<CString> taken;
  taken.reserve(names.size());
  olvo::MutexLock writing(m_writeLock);
  bool added = false;
  {
    olvo::MutexLock data(m_lock);
    Owing& owing = m_pairs[key];
    for (const CString& name : names) {
      if (!IsTrackName(name, m_musicFolders)) {
        TLOG(3, L"%s is no track of the music folder: it is not deleted", name);
        continue;
      }
      taken.push_back(name);
      // `index` answers whether a name is owed, `names` keeps the order of arrival; both must
      // change together.
      if (owing.index.insert(name).second) {
        owing.names.push_back(name);
        added = true;
      }
    }
  }
  const bool ok = !added || Write();
  if (written != nullptr) *written = ok;
  return taken;
}

// Crosses names off. A pair or name that is not owed is no failure and leaves the record
// untouched.
bool DeleteLedger::Settle(const std::vector<CString>& pair, const std::vector<CString>& names) {
  EnsureLoaded();
  const std::vector<CString> key = Sorted(pair);
  olvo::MutexLock writing(m_writeLock);
  bool changed = false;
  {
    olvo::MutexLock data(m_lock);
    const auto found = m_pairs.find(key);
    if (found == m_pairs.end()) return true;
    Owing& owing = found->second;
    // The erase has to stand first: with `changed` in front, || would skip every erase after the
    // first hit.
    for (const CString& name : names) changed = owing.index.erase(name) != 0 || changed;
    if (changed) {
      std::erase_if(owing.names, [&](const CString& name) { return owing.index.count(name) == 0; });
      // Dropping the pair with its last name lets Write remove the file once no pair is left.
      if (owing.names.empty()) m_pairs.erase(found);
    }
  }
  return !changed || Write();
}

// ---- questions ----

std::vector<CString> DeleteLedger::Owed(const std::vector<CString>& pair) {
  EnsureLoaded();
  olvo::MutexLock data(m_lock);
  const auto found = m_pairs.find(Sorted(pair));
  // The copy is made under the lock, so the caller's list is unaffected by later changes.
  return found != m_pairs.end() ? found->second.names : std::vector<CString>();
}

bool DeleteLedger::Owes(const std::vector<CString>& pair, const CString& name) {
  EnsureLoaded();
  olvo::MutexLock data(m_lock);
  const auto found = m_pairs.find(Sorted(pair));
  return found != m_pairs.end() && found->second.index.count(name) != 0;
}

std::vector<std::vector<CString>> DeleteLedger::Pairs() {
  EnsureLoaded();
  std::vector<std::vector<CString>> pairs;
  olvo::MutexLock data(m_lock);
  for (const auto& [pair, owing] : m_pairs) {
    if (!owing.names.empty()) pairs.push_back(pair);
  }
  return pairs;
}

std::string DeleteLedger::Refusal() {
  EnsureLoaded();
  olvo::MutexLock data(m_lock);
  return m_refusal;
}
