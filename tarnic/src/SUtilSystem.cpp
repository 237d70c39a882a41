// SUtil: facts about the machine, time conversions and texts, other
// programs.
#include <dirent.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <langinfo.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <uuid/uuid.h>
#include <wchar.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <utility>

#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "tarnic/Desktop.h"
#include "JsonText.h"
#include "SUtilSystemDetail.h"
#include "olvo/civil_date.h"
#include "olvo/mutex.h"
#include "olvo/settings_store.h"
#include "olvo/utf.h"
#include "tarnic/EnvironVar.h"
#include "tarnic/Log.h"
#include "tarnic/Md5.h"
#include "tarnic/SUtil.h"

namespace {

constexpr const wchar_t* kProductKey = L"Software\\Pellarin\\Olvo Nuvik";

// Result codes of the locale set-up, in the values callers log.
constexpr int32_t kFail = static_cast<int32_t>(0x80004005);
constexpr int32_t kInvalidParameter = static_cast<int32_t>(0x80070057);

// OLE dates: day 25569 is 1 January 1970; the last valid day is
// 31 December 9999.
constexpr double kOleUnixEpoch = 25569.0;
constexpr double kOleFirstValid = 25570.0;
constexpr double kOleLast = 2958466.0;

std::string ReadSmallFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A regular file's bytes, mapped read-only where they lie for as long as
// the object lives; empty when the file cannot be read. The code table
// (900 KB) is looked up once at start: copied onto the heap through a
// stream, its page faults and copies took a good part of the program's
// start.
class MappedFile {
 public:
  explicit MappedFile(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      const size_t size = static_cast<size_t>(st.st_size);
      void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      if (data != MAP_FAILED) {
        m_data = data;
        m_size = size;
      }
    }
    ::close(fd);
  }
  ~MappedFile() {
    if (m_data != nullptr) ::munmap(m_data, m_size);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  std::string_view Text() const { return {static_cast<const char*>(m_data), m_size}; }

 private:
  void* m_data = nullptr;
  size_t m_size = 0;
};

// The English name of the language with the ISO 639 code `code` (two or
// three letters), from the system's ISO code tables; empty when unknown
// (the table is not read for no code, as in the C locale).
// The locales name a language as spoken in a region ("American English",
// "Canadian French"); the tables give the language itself.
std::string EnglishLanguageName(const std::string& code) {
  if (code.empty()) return std::string();
  const MappedFile table("/usr/share/iso-codes/json/iso_639-3.json");
  return tarnic::systemdetail::LanguageNameInCodeTable(table.Text(), code);
}

// An address of only zeros (some virtual adapters report one) is none: it
// would name no machine.
bool HasAddress(const std::vector<uint8_t>& address) {
  return std::any_of(address.begin(), address.end(), [](uint8_t b) { return b != 0; });
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The local time's fields as the language writes a date and time (numeric
// date with the year in full, then the time with seconds, 12- or 24-hour as
// the language has it), in its own calendar and digits; empty when the
// library cannot make the format. The library's own locale data is used, so
// a language whose system locale is not generated (most are not, on most
// machines) is still written its own way.
CString FormatLocalFields(const struct tm& local, const std::string& language) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale(language.c_str());
  std::unique_ptr<icu::DateTimePatternGenerator> patterns(
      icu::DateTimePatternGenerator::createInstance(locale, status));
  if (U_FAILURE(status)) return CString();
  const icu::UnicodeString pattern = patterns->getBestPattern(icu::UnicodeString(u"yMdjms"), status);
  if (U_FAILURE(status)) return CString();
  icu::SimpleDateFormat format(pattern, locale, status);
  if (U_FAILURE(status)) return CString();
  // The fields are the local time already: they are written as they stand
  // in a zone without offset, so that the process's time zone (which the
  // library reads only once) plays no part.
  const icu::TimeZone* utc = icu::TimeZone::getGMT();
  format.setTimeZone(*utc);
  icu::GregorianCalendar calendar(*utc, status);
  if (U_FAILURE(status)) return CString();
  calendar.clear();
  calendar.set(local.tm_year + 1900, local.tm_mon, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  const UDate when = calendar.getTime(status);
  if (U_FAILURE(status)) return CString();
  icu::UnicodeString text;
  format.format(when, text);
  std::string utf8;
  text.toUTF8String(utf8);
  return CString::FromUtf8(utf8);
}

// A local time in the format of the LCID's language, or "%c" in the
// process's locale when the language is unknown or its format cannot be
// made. `caller` names the public operation in the log line.
CString FormatTimeByLocale(const wchar_t* caller, time_t time, LCID lcid, struct tm* localOut) {
  struct tm local {};
  if (localtime_r(&time, &local) == nullptr) return CString();
  if (localOut != nullptr) *localOut = local;
  std::string language = tarnic::systemdetail::LocaleNameForLcid(lcid);
  if (language.empty()) {
    _Log(3, caller, __LINE__, L"FAILED: %x", static_cast<uint32_t>(kInvalidParameter));
  } else {
    language.erase(language.find('.'));  // "de_DE.UTF-8": the library wants "de_DE"
    CString text = FormatLocalFields(local, language);
    if (!text.IsEmpty()) return text;
    _Log(3, caller, __LINE__, L"FAILED: %x", static_cast<uint32_t>(kFail));
  }
  wchar_t text[128];
  const size_t n = wcsftime(text, std::size(text), L"%c", &local);
  return CString(text, static_cast<int>(n));
}

struct ProbeState {
  olvo::Mutex lock;
  std::function<bool()> probe OLVO_GUARDED_BY(lock);
};

ProbeState& Probe() {
  static ProbeState state;
  return state;
}

bool DefaultConnectionProbe() {
  using namespace tarnic::systemdetail;
  if (HasDefaultRoute(ReadSmallFile("/proc/net/route"), ReadSmallFile("/proc/net/ipv6_route"))) return true;
  // Without a route out, services on this machine are still reachable.
  auto value = olvo::SettingsStore::ForCurrentUser().GetValue(olvo::RegHive::CurrentUser, kProductKey,
                                                              L"UpdateServerURL");
  return value && value->type == olvo::RegType::String && IsLocalServiceAddress(value->text);
}

// A text value of the current user's settings, with surrounding blanks and
// trailing separators removed (the root keeps its "/").
CString ReadInstalledPath(const wchar_t* key, const wchar_t* name) {
  auto value = olvo::SettingsStore::ForCurrentUser().GetValue(olvo::RegHive::CurrentUser, key, name);
  if (!value || value->type != olvo::RegType::String) return CString();
  CString path(value->text);
  path.Trim();
  while (path.GetLength() > 1 && path[path.GetLength() - 1] == L'/') path.Delete(path.GetLength() - 1);
  return path;
}

bool IsRegularFile(const CString& path) {
  std::error_code ec;
  return !path.IsEmpty() && std::filesystem::is_regular_file(path.ToUtf8(), ec);
}

// The album viewer's program: its install folder and its file name, both
// from the viewer's own settings key; empty when either is missing.
CString TamselViewerProgram() {
  const CString folder = EnvironVar::GetVessalyInstallPath();
  const CString name = EnvironVar::GetVessalyExeFileName();
  if (folder.IsEmpty() || name.IsEmpty()) return CString();
  return folder[folder.GetLength() - 1] == L'/' ? folder + name : folder + L"/" + name;
}

}  // namespace

namespace tarnic::systemdetail {

std::string LanguageNameInCodeTable(std::string_view table, std::string_view code) {
  if (code.empty()) return std::string();
  // The table is read once through without being built: a whole tree of
  // its 8,000 entries took a good part of the program's start. Only the
  // entry that carries the code is parsed.
  struct Open {
    char kind;
    size_t at;
    bool keyNext;
    std::string_view key;  // the last key read in this object
  };
  std::vector<Open> open;
  std::string_view topKey;
  bool carriesCode = false;  // the entry being read has the code
  const auto inEntry = [&] {
    return open.size() == 3 && open[1].kind == '[' && open[2].kind == '{' && topKey == "639-3";
  };
  for (size_t i = 0; i < table.size(); ++i) {
    const char c = table[i];
    if (c == '"') {
      const size_t start = ++i;
      while (i < table.size() && table[i] != '"') i += table[i] == '\\' ? 2 : 1;
      if (i >= table.size()) return std::string();
      const std::string_view text = table.substr(start, i - start);
      if (!open.empty() && open.back().kind == '{' && open.back().keyNext) {
        open.back().keyNext = false;
        open.back().key = text;
        if (open.size() == 1) topKey = text;
      } else if (inEntry() && (open.back().key == "alpha_2" || open.back().key == "alpha_3") && text == code) {
        carriesCode = true;
      }
      continue;
    }
    if (c == '{' || c == '[') {
      open.push_back(Open{c, i, c == '{', std::string_view()});
      if (inEntry()) carriesCode = false;
    } else if (c == '}' || c == ']') {
      if (open.empty()) return std::string();
      if (c == '}' && inEntry() && carriesCode) {
        carriesCode = false;
        Json::Value entry;
        if (tarnic::ParseJsonText(table.substr(open.back().at, i + 1 - open.back().at), entry) && entry.isObject() &&
            entry["name"].isString()) {
          std::string name = entry["name"].asString();
          // "Malay (macrolanguage)", "Modern Greek (1453-)": the name alone.
          if (const size_t note = name.find(" ("); note != std::string::npos) name.erase(note);
          return name;
        }
      }
      open.pop_back();
    } else if (c == ',' && !open.empty() && open.back().kind == '{') {
      open.back().keyNext = true;
    }
  }
  return std::string();
}

std::wstring KernelVersionText(std::string_view release) {
  int parts[3] = {0, 0, 0};
  size_t i = 0;
  for (int& part : parts) {
    if (i >= release.size() || release[i] < '0' || release[i] > '9') break;
    long value = 0;
    while (i < release.size() && release[i] >= '0' && release[i] <= '9') {
      value = std::min(value * 10 + (release[i++] - '0'), 999999L);
    }
    part = static_cast<int>(value);
    if (i >= release.size() || release[i] != '.') break;
    ++i;
  }
  std::wstring text;
  olvo::FormatW(text, L"%d.%d.%d.%d", parts[0], parts[1], parts[2], 0);
  return text;
}

std::vector<std::vector<uint8_t>> ReadAdapterAddresses() {
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::map<int, std::vector<uint8_t>> byIndex;
  for (const struct ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_PACKET) continue;
    if (a->ifa_flags & IFF_LOOPBACK) continue;
    const auto* ll = reinterpret_cast<const struct sockaddr_ll*>(a->ifa_addr);
    const size_t length = std::min<size_t>(ll->sll_halen, sizeof ll->sll_addr);
    byIndex[ll->sll_ifindex] = std::vector<uint8_t>(ll->sll_addr, ll->sll_addr + length);
  }
  freeifaddrs(list);
  std::vector<std::vector<uint8_t>> adapters;
  for (auto& [index, address] : byIndex) adapters.push_back(std::move(address));
  return adapters;
}

std::wstring FormatAdapterAddress(const std::vector<std::vector<uint8_t>>& adapters) {
  std::wstring text;
  for (const auto& address : adapters) {
    if (!HasAddress(address)) continue;
    for (size_t i = 0; i < address.size(); ++i) {
      std::wstring byte;
      olvo::FormatW(byte, i == 0 ? L"%02X" : L":%02X", static_cast<unsigned>(address[i]));
      if (i == 0) text.clear();  // each adapter with an address starts the text again
      text += byte;
    }
  }
  return text;
}

std::string AdapterIdentifierText(const std::vector<std::vector<uint8_t>>& adapters) {
  // The full 8-byte address field: a shorter address is padded with zeros,
  // a longer one cut.
  constexpr size_t kFieldBytes = 8;
  std::string text;
  for (const auto& address : adapters) {
    // An adapter without an address (a tunnel) would give every machine
    // the same identifier; it does not count.
    if (!HasAddress(address)) continue;
    text.clear();
    for (size_t i = 0; i < kFieldBytes; ++i) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      const uint8_t byte = i < address.size() ? address[i] : 0;
      text += kHex[byte >> 4];
      text += kHex[byte & 15];
    }
  }
  return text;
}

bool HasDefaultRoute(std::string_view ipv4Routes, std::string_view ipv6Routes) {
  constexpr unsigned long kUp = 0x0001;
  constexpr unsigned long kReject = 0x0200;
  std::istringstream v4{std::string(ipv4Routes)};
  std::string line;
  std::getline(v4, line);  // column titles
  while (std::getline(v4, line)) {
    std::istringstream fields(line);
    std::string iface, destination, gateway, flags, refcnt, use, metric, mask;
    if (!(fields >> iface >> destination >> gateway >> flags >> refcnt >> use >> metric >> mask)) continue;
    const unsigned long f = std::strtoul(flags.c_str(), nullptr, 16);
    if (iface != "lo" && destination == "00000000" && mask == "00000000" && (f & kUp) && !(f & kReject)) return true;
  }
  std::istringstream v6{std::string(ipv6Routes)};
  while (std::getline(v6, line)) {
    std::istringstream fields(line);
    std::string destination, prefix, source, sourcePrefix, nextHop, metric, refcnt, use, flags, iface;
    if (!(fields >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >> refcnt >> use >> flags >>
          iface)) {
      continue;
    }
    const unsigned long f = std::strtoul(flags.c_str(), nullptr, 16);
    if (iface != "lo" && prefix == "00" && destination == std::string(32, '0') && (f & kUp) && !(f & kReject)) {
      return true;
    }
  }
  return false;
}

bool IsLocalServiceAddress(std::wstring_view url) {
  std::wstring lower(url);
  for (auto& c : lower) c = olvo::UnicodeLower(c);
  size_t start;
  if (lower.starts_with(L"http://")) {
    start = 7;
  } else if (lower.starts_with(L"https://")) {
    start = 8;
  } else {
    return false;
  }
  std::wstring authority = lower.substr(start, lower.find_first_of(L"/?#", start) - start);
  if (const size_t at = authority.rfind(L'@'); at != std::wstring::npos) authority.erase(0, at + 1);
  std::wstring host;
  if (authority.starts_with(L"[")) {
    const size_t close = authority.find(L']');
    if (close == std::wstring::npos) return false;
    host = authority.substr(1, close - 1);
  } else {
    host = authority.substr(0, authority.find(L':'));
  }
  if (host == L"localhost" || host.ends_with(L".localhost") || host == L"::1") return true;
  // 127.0.0.0/8 in dotted form: four numbers of at most 255, the first 127.
  unsigned a, b, c, d;
  wchar_t extra;
  return swscanf(host.c_str(), L"%3u.%3u.%3u.%3u%lc", &a, &b, &c, &d, &extra) == 4 && a == 127 && b <= 255 &&
         c <= 255 && d <= 255;
}

unsigned long ProcessorSpeedMHz(std::string_view maxFreqKHz, std::string_view cpuinfo) {
  const std::string khz(maxFreqKHz);
  char* end = nullptr;
  const unsigned long value = std::strtoul(khz.c_str(), &end, 10);
  if (end != khz.c_str() && value > 0) return value / 1000;
  std::istringstream lines{std::string(cpuinfo)};
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.starts_with("cpu MHz")) continue;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    return static_cast<unsigned long>(std::max(0.0, std::strtod(line.c_str() + colon + 1, nullptr)));
  }
  return 0;
}

std::string LocaleNameForLcid(LCID lcid) {
  // Languages the programs offer in a country other than their primary
  // language's default one: a British or Canadian user writes dates their
  // own way, Hong Kong and Taiwan write Chinese in their own script.
  static const std::map<LCID, const char*> kRegional = {
      {2057, "en_GB"}, {3084, "fr_CA"}, {2070, "pt_PT"}, {2058, "es_MX"},
      {3076, "zh_HK"}, {1028, "zh_TW"}, {14337, "ar_AE"},
  };
  if (const auto regional = kRegional.find(lcid); regional != kRegional.end()) {
    return std::string(regional->second) + ".UTF-8";
  }
  // Otherwise the locale of the primary language (the low 10 bits of the
  // LCID) in its default country.
  static const std::map<LCID, const char*> kLocales = {
      {0x01, "ar_SA"}, {0x02, "bg_BG"}, {0x04, "zh_CN"}, {0x05, "cs_CZ"}, {0x06, "da_DK"}, {0x07, "de_DE"},
      {0x08, "el_GR"}, {0x09, "en_US"}, {0x0A, "es_ES"}, {0x0B, "fi_FI"}, {0x0C, "fr_FR"}, {0x0D, "he_IL"},
      {0x0E, "hu_HU"}, {0x10, "it_IT"}, {0x11, "ja_JP"}, {0x12, "ko_KR"}, {0x13, "nl_NL"}, {0x14, "nb_NO"},
      {0x15, "pl_PL"}, {0x16, "pt_BR"}, {0x18, "ro_RO"}, {0x19, "ru_RU"}, {0x1A, "hr_HR"}, {0x1B, "sk_SK"},
      {0x1D, "sv_SE"}, {0x1E, "th_TH"}, {0x1F, "tr_TR"}, {0x21, "id_ID"}, {0x22, "uk_UA"}, {0x24, "sl_SI"},
      {0x25, "et_EE"}, {0x26, "lv_LV"}, {0x27, "lt_LT"}, {0x2A, "vi_VN"}, {0x39, "hi_IN"}, {0x3E, "ms_MY"},
  };
  const auto found = kLocales.find(lcid & 0x3FF);
  return found == kLocales.end() ? std::string() : std::string(found->second) + ".UTF-8";
}

std::vector<pid_t> FindProcessIds(std::wstring_view executableName) {
  std::vector<pid_t> ids;
  if (executableName.empty()) return ids;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return ids;
  const CString wanted{std::wstring(executableName)};
  while (const struct dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    const std::string base = std::string("/proc/") + entry->d_name;
    // The executable's own name; for processes of other users, whose link
    // cannot be read, the name they were started under.
    std::string name;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink(base + "/exe", ec);
    if (!ec) {
      name = exe.filename().string();
      if (name.ends_with(" (deleted)")) name.resize(name.size() - 10);
    } else {
      const std::string cmdline = ReadSmallFile((base + "/cmdline").c_str());
      name = std::filesystem::path(cmdline.substr(0, cmdline.find('\0'))).filename().string();
    }
    if (!name.empty() && CString::FromUtf8(name).CompareNoCase(wanted) == 0) ids.push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace tarnic::systemdetail

using namespace tarnic::systemdetail;

// ---- The machine -----------------------------------------------------------------

CString SUtil::GetWindowVersionString() {
  struct utsname name {};
  if (uname(&name) != 0) return CString();
  return KernelVersionText(name.release);
}

unsigned long SUtil::GetWindowMajorVersion() { return 10; }

CString SUtil::GetOsLocale() {
  locale_t locale = newlocale(LC_ALL_MASK, "", nullptr);
  if (locale == nullptr) return CString();
  std::string language = EnglishLanguageName(nl_langinfo_l(_NL_ADDRESS_LANG_AB, locale));
  if (language.empty()) language = EnglishLanguageName(nl_langinfo_l(_NL_ADDRESS_LANG_TERM, locale));
  // Without the code tables, the locale's own name of its language.
  if (language.empty()) language = nl_langinfo_l(_NL_IDENTIFICATION_LANGUAGE, locale);
  const std::string country = nl_langinfo_l(_NL_IDENTIFICATION_TERRITORY, locale);
  freelocale(locale);
  // The C locale names its territory "ISO", which is no country.
  if (language.empty() || country.empty() || country == "ISO") return CString();
  return CString::FromUtf8(language + " (" + country + ")");
}

CString SUtil::GetMacAddress() { return FormatAdapterAddress(ReadAdapterAddresses()); }

CString SUtil::GetMacAddressByMD5() {
  return CString::FromUtf8(tarnic::Md5::HexDigest(AdapterIdentifierText(ReadAdapterAddresses())));
}

BOOL SUtil::IsNeedVariableVI() {
  // Every processor this system runs on is of the 586 class or later, so
  // the speed alone decides.
  const unsigned long mhz = ProcessorSpeedMHz(ReadSmallFile("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"),
                                              ReadSmallFile("/proc/cpuinfo"));
  return mhz <= 1800 ? TRUE : FALSE;
}

BOOL SUtil::IsNetWorkConnectionCheck() {
  std::function<bool()> probe;
  {
    olvo::MutexLock guard(Probe().lock);
    probe = Probe().probe;
  }
  return (probe ? probe() : DefaultConnectionProbe()) ? TRUE : FALSE;
}

void SUtil::SetConnectionProbe(std::function<bool()> probe) {
  // The replaced probe goes after the lock is let go: it may own anything.
  olvo::MutexLock guard(Probe().lock);
  std::swap(Probe().probe, probe);
}

CString SUtil::GetGUID() {
  uuid_t id;
  uuid_generate_random(id);
  char text[UUID_STR_LEN];
  uuid_unparse_upper(id, text);
  return CString(L"{") + CString::FromUtf8(text) + CString(L"}");
}

void SUtil::DeleteCurrentDeviceReg() {
  olvo::SettingsStore store = olvo::SettingsStore::ForCurrentUser();
  if (!store.KeyExists(olvo::RegHive::CurrentUser, kProductKey)) return;
  store.DeleteKey(std::wstring(kProductKey) + L"\\CurrentDevice");
}

// ---- Times -------------------------------------------------------------------------

int64_t SUtil::GetTime(double oleDate) {
  if (!(oleDate >= kOleFirstValid && oleDate < kOleLast)) {
    const long shown = std::isfinite(oleDate) && std::fabs(oleDate) < 1e15 ? static_cast<long>(oleDate) : 0;
    TLOG(3, L"Invalid time %ld", shown);
    return 0;
  }
  int64_t days = static_cast<int64_t>(std::floor(oleDate));
  int64_t seconds = std::llround((oleDate - static_cast<double>(days)) * 86400.0);
  if (seconds >= 86400) {
    ++days;
    seconds -= 86400;
  }
  struct tm fields {};
  olvo::CivilFromDays(days - static_cast<int64_t>(kOleUnixEpoch), fields.tm_year, fields.tm_mon, fields.tm_mday);
  fields.tm_year -= 1900;
  fields.tm_mon -= 1;
  fields.tm_hour = static_cast<int>(seconds / 3600);
  fields.tm_min = static_cast<int>(seconds % 3600 / 60);
  fields.tm_sec = static_cast<int>(seconds % 60);
  fields.tm_isdst = -1;
  const time_t time = mktime(&fields);
  return time == static_cast<time_t>(-1) ? 0 : static_cast<int64_t>(time);
}

CString SUtil::GetLocalTime() {
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  CString text;
  text.Format(L"%4d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
              local.tm_min, local.tm_sec);
  return text;
}

CString SUtil::GetTimeString(int type, int64_t time) {
  int year = -1, month = -1, day = -1;
  const time_t t = static_cast<time_t>(time);
  struct tm local {};
  if (localtime_r(&t, &local) != nullptr) {
    year = local.tm_year + 1900;
    month = local.tm_mon + 1;
    day = local.tm_mday;
  }
  CString text;
  if (type == 3) {
    text.Format(L"%04d", year);
  } else if (type == 2) {
    text.Format(L"%04d-%02d", year, month);
  } else {
    text.Format(L"%04d-%02d-%02d", year, month, day);
  }
  return text;
}

uint64_t SUtil::GetCSharpTicks(CTime& time) {
  constexpr uint64_t kTicksPerSecond = 10000000;
  constexpr uint64_t kTicksTo1970 = 621355968000000000;
  return static_cast<uint64_t>(time.GetTime()) * kTicksPerSecond + kTicksTo1970;
}

CTime SUtil::CString2CTime(const CString& text) {
  // The user's own date and time format first, then the ISO forms.
  static constexpr const char* kFormats[] = {"%x %X", "%x", "%Y-%m-%d %H:%M:%S", "%Y-%m-%dT%H:%M:%S",
                                             "%Y-%m-%d %H:%M", "%Y-%m-%d", "%m/%d/%Y %H:%M:%S", "%m/%d/%Y"};
  const std::string input = text.ToUtf8();
  locale_t locale = newlocale(LC_ALL_MASK, "", nullptr);
  if (locale == nullptr) locale = newlocale(LC_ALL_MASK, "C", nullptr);
  int64_t result = 0;
  bool parsed = false;
  for (const char* format : kFormats) {
    if (input.empty() || locale == nullptr) break;
    struct tm fields {};
    const char* end = strptime_l(input.c_str(), format, &fields, locale);
    if (end == nullptr) continue;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0') continue;
    struct tm normalized = fields;
    normalized.tm_isdst = -1;
    const time_t time = mktime(&normalized);
    // A day the month does not have ("2016-02-30") is no date.
    if (time == static_cast<time_t>(-1) || normalized.tm_year != fields.tm_year || normalized.tm_mon != fields.tm_mon ||
        normalized.tm_mday != fields.tm_mday) {
      continue;
    }
    result = time;
    parsed = true;
    break;
  }
  if (locale != nullptr) freelocale(locale);
  if (!parsed) TLOG(1, L"There are error !");
  return CTime(result);
}

int SUtil::GetLastDayOfMonth(int month, int year) {
  // From the calendar: stepping back a fixed 24 hours from the next month
  // lands on the wrong day when that last day is 23 hours long.
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

CString SUtil::GetCurrentTimeByLocale(LCID lcid) {
  return FormatTimeByLocale(L"SUtil::GetCurrentTimeByLocale", time(nullptr), lcid, nullptr);
}

CString SUtil::GetCurrentTimeByLocaleEx(struct tm* now) {
  return GetCurrentTimeByLocaleEx(EnvironVar::GetLanguagLCID(), now);
}

CString SUtil::GetCurrentTimeByLocaleEx(LCID lcid, struct tm* now) {
  return FormatTimeByLocale(L"SUtil::GetCurrentTimeByLocaleEx", time(nullptr), lcid, now);
}

CString SUtil::GetTimeStringByLocale(uint64_t time, LCID lcid) {
  return FormatTimeByLocale(L"SUtil::GetTimeStringByLocale", static_cast<time_t>(time), lcid, nullptr);
}

// ---- Other programs -----------------------------------------------------------------

DWORD SUtil::ProcIDFromWnd(void* window) {
  if (window != nullptr) TLOG(1, L"windows of other programs are not reachable here");
  return 0;
}

void* SUtil::GetWinHandle(DWORD processId) {
  TLOG(1, L"no top-level window of process %u is reachable here", processId);
  return nullptr;
}

void* SUtil::IsRunProcess(const CString& name) {
  TLOG(1, L"no window named %s is reachable here", name);
  return nullptr;
}

DWORD SUtil::FindProcessWaitForInputIdle(const CString& executableName) {
  // There is no input-idle state to wait for: the last match is returned
  // at once.
  const std::vector<pid_t> ids = FindProcessIds(executableName.str());
  return ids.empty() ? 0 : static_cast<DWORD>(ids.back());
}

void SUtil::ViewInWindowsExplorerMTP(const CString& path) {
  tarnic::GetDesktopServices()->ShowInFileManager(path.ToUtf8());
}

BOOL SUtil::FileOpenWidthDefaultProgram(const CString& path, int flag) {
  auto desktop = tarnic::GetDesktopServices();
  const std::string file = path.ToUtf8();
  int code = 0;
  switch (desktop->FindDefaultProgram(file, code)) {
    case tarnic::DesktopServices::Association::Found:
      if (desktop->OpenWithDefaultProgram(file, code)) return TRUE;
      TLOG(3, L"opening %s failed: %d", path, code);
      return FALSE;
    case tarnic::DesktopServices::Association::None:
      if (flag == 1) desktop->ShowOpenWithChooser(file);
      return FALSE;
    case tarnic::DesktopServices::Association::Failed:
      break;
  }
  TLOG(3, L"no program found for %s: %d", path, code);
  return FALSE;
}

bool SUtil::IsInstalledTamselViewer() { return IsRegularFile(TamselViewerProgram()); }

bool SUtil::OpenTamselViewer(const CString& path) {
  const CString program = TamselViewerProgram();
  if (!IsRegularFile(program)) return false;
  // A running viewer cannot be handed the path here (its window is not
  // reachable), so a new one is started with it.
  const CString appName = EnvironVar::GetVessalyAppName();
  TLOG(1, L"IsRunProcess s: %s", appName);
  void* window = IsRunProcess(appName);
  TLOG(1, L"IsRunProcess e");
  if (window != nullptr) return true;
  return tarnic::GetDesktopServices()->StartProgram(program.ToUtf8(), {path.ToUtf8()});
}

bool SUtil::IsInstall_Hopline(CString& path) {
  path = ReadInstalledPath(L"Software\\Pellarin\\Hopline", L"CurrentHoplineFilePath");
  return IsRegularFile(path);
}

bool SUtil::Execute_Hopline() {
  CString path;
  if (!IsInstall_Hopline(path)) return false;
  auto desktop = tarnic::GetDesktopServices();
  const std::string file = path.ToUtf8();
  if (access(file.c_str(), X_OK) == 0) return desktop->StartProgram(file, {});
  int code = 0;
  return desktop->OpenWithDefaultProgram(file, code);
}

bool SUtil::IsInstall_Dapra2() {
  const CString path = ReadInstalledPath(L"Software\\Pellarin\\Dapra2.0", L"InstallPath");
  std::error_code ec;
  return !path.IsEmpty() && std::filesystem::exists(path.ToUtf8(), ec);
}
