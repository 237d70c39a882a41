#include "core/CMiniDumper.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "CrashDumpFile.h"
#include "CrashModules.h"
#include "CrashReport.h"
#include "CrashText.h"
#include "olvo/mutex.h"
#include "olvo/signal_stack.h"
#include "tarnic/BugReportMap.h"
#include "tarnic/EnvironVar.h"
#include "tarnic/Log.h"
#include "tarnic/SUtil.h"

extern char** environ;

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
// How often a taken block name is passed over before the report is given up.
constexpr int kNameAttempts = 4;
constexpr long kPollNs = 5 * 1000 * 1000;
constexpr uint64_t kGuardReach = 64 * 1024;

// Everything the handler uses, prepared at installation. Plain storage: the
// handler reads it without locks or allocation.
struct Prepared {
  int dumpType = 0;
  char folder[4096] = {};
  char sender[4096] = {};
  char stem[bugreport::kMapNameSize] = {};
  int waitMs = CMiniDumper::kSenderWaitMs;
  char hiddenVersion[64] = {};
  char softwareVersion[32] = {};
  _BUGREPORT record{};  // the constant fields
  char* argv[4] = {};
  char** envp = nullptr;
};

Prepared g_prepared;
std::atomic<bool> g_installed{false};
std::atomic<long> g_utcOffset{0};
std::atomic<bool> g_uncaughtCxx{false};
std::atomic<pid_t> g_owner{0};

// Scratch space of the handler, which runs at most once. The address
// space's regions (some 900 KB) are made there, when they are read: made
// with the program, every page of them would be written before its first
// window, for a crash that mostly never comes.
alignas(crash::ProcMaps) unsigned char g_mapsSpace[sizeof(crash::ProcMaps)];
crash::ProcMaps* g_maps = nullptr;
crash::Trace g_trace;
_BUGREPORT g_report;
char g_mapName[bugreport::kMapNameSize];
char g_dumpPath[8192];

long CurrentThreadId() { return syscall(SYS_gettid); }

// One line on stderr. The debug-output sink takes a lock, so it is no
// place for the handler.
void Say(const crash::TextBuf& line) {
  const char* p = line.Str();
  size_t left = line.Length();
  while (left > 0) {
    const ssize_t n = write(STDERR_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

struct LineBuf {
  char storage[512];
  crash::TextBuf text{storage, sizeof storage};
};

void Sleep(long ns) {
  timespec t{0, ns};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

int64_t NowMs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// ---- The sender --------------------------------------------------------

// Starts the sender with the block name. A raw clone: glibc's fork runs
// atfork handlers and takes the malloc locks, which may be held by the
// crashed thread.
pid_t StartSender(const char* name) {
  g_prepared.argv[2] = const_cast<char*>(name);
  const long pid = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
  if (pid != 0) return static_cast<pid_t>(pid);
  // The child: a clean signal state, no inherited descriptors.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction fallback{};
  fallback.sa_handler = SIG_DFL;
  for (int s = 1; s < NSIG; ++s) {
    if (s != SIGKILL && s != SIGSTOP) sigaction(s, &fallback, nullptr);
  }
  setsid();
  if (syscall(SYS_close_range, 3U, ~0U, 0U) != 0) {
    for (int fd = 3; fd < 4096; ++fd) close(fd);
  }
  execve(g_prepared.sender, g_prepared.argv, g_prepared.envp);
  _exit(127);
}

// Waits until the sender has removed the name, has ended, or the wait is
// over; then removes the name when it is still there. The name lives as
// long as this wait: the sender, however late, reads it within that time.
// Should this process be killed meanwhile, the name stays for the sender,
// and the next start of the program reclaims it once it is old.
void AwaitSender(pid_t sender, const char* name) {
  const int64_t deadline = NowMs(CLOCK_MONOTONIC) + g_prepared.waitMs;
  while (sender > 0 && bugreport::BugReportMapExists(name)) {
    if (waitpid(sender, nullptr, WNOHANG) == sender) break;
    if (NowMs(CLOCK_MONOTONIC) >= deadline) break;
    Sleep(kPollNs);
  }
  if (bugreport::BugReportMapExists(name)) bugreport::RemoveBugReportMap(name);
}

// ---- The report --------------------------------------------------------

void CreateDumpMMF(uint32_t code, const crash::CivilTime& time) {
  LineBuf line;
  line.text.Add("Exception code : ").Hex(code, 8).Add(" \n");
  Say(line.text);
  if (!g_trace.firstInModule) {
    line.text.Clear();
    line.text.Add("No module at the fault address: no crash report\n");
    Say(line.text);
    return;
  }
  g_report = g_prepared.record;
  crash::CrashFacts facts;
  facts.code = code;
  facts.time = time;
  facts.trace = &g_trace;
  facts.softwareVersion = g_prepared.softwareVersion;
  facts.dumpPath = g_dumpPath;
  crash::FillReport(g_report, facts);

  // A name that is taken after all is passed over, never reused.
  int error = EEXIST;
  for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
    if (!MakeBugReportMapName(g_mapName, g_prepared.stem)) break;
    error = bugreport::CreateBugReportMap(g_mapName, g_report);
  }
  if (error != 0) {
    line.text.Clear();
    line.text.Add("CreateFileMapping error = ").Dec(error).Add(error == EEXIST ? " (every name taken)\n" : "\n");
    Say(line.text);
    return;
  }
  line.text.Clear();
  line.text.Add("Crash report in ").Add(g_mapName).Char('\n');
  Say(line.text);
  const pid_t sender = StartSender(g_mapName);
  if (sender < 0) {
    line.text.Clear();
    line.text.Add("Crash report sender not started: ").Dec(errno).Char('\n');
    Say(line.text);
  }
  AwaitSender(sender, g_mapName);
}

// ---- The dump ----------------------------------------------------------

struct Registers {
  uint64_t pc = 0, fp = 0, sp = 0;
};

Registers RegistersOf(const ucontext_t* context) {
  Registers r;
#if defined(__x86_64__)
  r.pc = static_cast<uint64_t>(context->uc_mcontext.gregs[REG_RIP]);
  r.fp = static_cast<uint64_t>(context->uc_mcontext.gregs[REG_RBP]);
  r.sp = static_cast<uint64_t>(context->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
  r.pc = context->uc_mcontext.pc;
  r.fp = context->uc_mcontext.regs[29];
  r.sp = context->uc_mcontext.sp;
#else
  (void)context;
#endif
  return r;
}

// The mapping that holds the crashing thread's stack.
const crash::Region* StackRegion(const Registers& r) {
  const crash::Region* region = g_maps->Find(r.sp);
  if (region && region->write) return region;
  // An overflow leaves SP below the stack; the frames are still above it.
  region = g_maps->Find(r.fp);
  return region && region->write ? region : nullptr;
}

// A SIGSEGV near the stack pointer on memory that cannot be touched: the
// guard page below the stack.
bool AtStackGuard(const siginfo_t* info, const Registers& r) {
  const auto address = reinterpret_cast<uint64_t>(info->si_addr);
  const uint64_t distance = address > r.sp ? address - r.sp : r.sp - address;
  if (distance > kGuardReach) return false;
  const crash::Region* region = g_maps->Find(address);
  return !region || (!region->read && !region->write && !region->execute);
}

// Opens the dump folder when it is ours and private: never through a link.
int OpenDumpFolder() {
  int fd = open(g_prepared.folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && mkdir(g_prepared.folder, 0700) == 0) {
    fd = open(g_prepared.folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 07777) != 0700) {
    close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

// Answers 1 when the dump file was written (the process ends), else 0.
int GenerateDump(int signal, const siginfo_t* info, const ucontext_t* context) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t localSeconds = static_cast<int64_t>(now.tv_sec) + g_utcOffset.load();
  const crash::CivilTime time = crash::ToCivil(localSeconds, static_cast<int>(now.tv_nsec / 1000000));
  const long pid = getpid();
  const long tid = CurrentThreadId();

  const Registers regs = RegistersOf(context);
  g_maps = new (g_mapsSpace) crash::ProcMaps;
  g_maps->Read();
  const crash::Region* stack = StackRegion(regs);
  const bool guard = signal == SIGSEGV && AtStackGuard(info, regs);
  const uint32_t code = crash::ExceptionCodeOf(signal, info->si_code, guard, g_uncaughtCxx.load());

  LineBuf line;
  line.text.Add("Exception code : ").Hex(code, 8).Add(" (signal ").Dec(signal).Add(")\n");
  Say(line.text);
  line.text.Clear();
  line.text.Add("Minidump type : ").Dec(g_prepared.dumpType).Char('\n');
  Say(line.text);

  const int folder = OpenDumpFolder();
  char nameBuffer[512];
  crash::TextBuf name(nameBuffer, sizeof nameBuffer);
  crash::FormatDumpFileName(name, g_prepared.hiddenVersion, time, pid, tid);
  const int fd = folder < 0 ? -1
                            : openat(folder, name.Str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    line.text.Clear();
    line.text.Add("CreateFile failed : ").Dec(errno).Add(" \n");
    Say(line.text);
    if (folder >= 0) close(folder);
    return 0;
  }
  close(folder);
  crash::TextBuf path(g_dumpPath, sizeof g_dumpPath);
  path.Add(g_prepared.folder).Char('/').Add(name.Str());

  crash::WalkStack(*g_maps, regs.pc, regs.fp, stack ? stack->start : 0, stack ? stack->end : 0, g_trace);

  crashdump::HeaderRecord header{};
  header.formatVersion = crashdump::kFormatVersion;
  header.dumpType = static_cast<uint32_t>(g_prepared.dumpType);
#if defined(__x86_64__)
  header.machine = 62;  // EM_X86_64
#elif defined(__aarch64__)
  header.machine = 183;  // EM_AARCH64
#endif
  header.pointerSize = sizeof(void*);
  header.pid = static_cast<int32_t>(pid);
  header.tid = static_cast<int32_t>(tid);
  prctl(PR_GET_NAME, header.threadName, 0, 0, 0);
  header.signal = signal;
  header.signalCode = info->si_code;
  header.faultAddress = reinterpret_cast<uint64_t>(info->si_addr);
  header.exceptionCode = code;
  header.utcOffsetSeconds = static_cast<int32_t>(g_utcOffset.load());
  header.utcMilliseconds = static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  crash::PutNarrow(header.softwareVersion, g_prepared.softwareVersion);
  crash::PutNarrow(header.hiddenVersion, g_prepared.hiddenVersion);

  crash::DumpInput input;
  input.fd = fd;
  input.dumpType = g_prepared.dumpType;
  input.header = &header;
  input.context = context;
  input.stackPointer = regs.sp;
  input.stack = stack;
  input.maps = g_maps;
  input.trace = &g_trace;
  if (!crash::WriteDump(input)) {
    line.text.Clear();
    line.text.Add("Dump file incomplete: ").Dec(errno).Char('\n');
    Say(line.text);
  }
  close(fd);

  // Full-memory dumps make no report.
  if (g_prepared.dumpType == CMiniDumper::kNormalDump) CreateDumpMMF(code, time);
  return 1;
}

// Ends the process by the signal it got, so that its exit status tells.
[[noreturn]] void EndBySignal(int signal) {
  struct sigaction fallback{};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  syscall(SYS_tgkill, getpid(), CurrentThreadId(), signal);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  _exit(128 + signal);
}

void UnhandledSignal(int signal, siginfo_t* info, void* context) {
  const pid_t self = static_cast<pid_t>(CurrentThreadId());
  pid_t expected = 0;
  if (!g_owner.compare_exchange_strong(expected, self)) {
    if (expected == self) EndBySignal(signal);  // a fault while reporting: no second try
    // Another thread is reporting: wait for it to end the process.
    for (;;) pause();
  }
  GenerateDump(signal, info, static_cast<const ucontext_t*>(context));
  EndBySignal(signal);
}

void UncaughtException() {
  g_uncaughtCxx = true;
  std::abort();
}

// ---- Installation ------------------------------------------------------

bool Copy(char* out, size_t size, const std::string& text) {
  if (text.size() >= size || text.find('\0') != std::string::npos) return false;
  crash::TextBuf buf(out, size);
  buf.Add(text.c_str());
  return true;
}

std::string DefaultDumpFolder() {
  const char* cache = getenv("XDG_CACHE_HOME");
  std::string base;
  if (cache && cache[0] == '/') {
    base = cache;
  } else if (const char* home = getenv("HOME"); home && home[0] == '/') {
    base = std::string(home) + "/.cache";
  }
  return base.empty() ? std::string() : base + "/OlvoNuvikDumpFiles";
}

// Makes the folder (and its parents) and keeps it private.
bool PrepareFolder(const std::string& folder) {
  for (size_t at = folder.find('/', 1); at != std::string::npos; at = folder.find('/', at + 1)) {
    mkdir(folder.substr(0, at).c_str(), 0700);
  }
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  return (st.st_mode & 07777) == 0700 || chmod(folder.c_str(), 0700) == 0;
}

// Keeps the local-time offset fresh for the handler.
void StartTimeRefresher() {
  // Never destroyed: it runs until the process ends.
  static auto* wake = new std::condition_variable;
  static auto* lock = new olvo::Mutex;
  std::thread([] {
    olvo::PrepareSignalStack();
    olvo::MutexLock guard(*lock);
    for (;;) {
      guard.WaitFor(*wake, std::chrono::seconds(30));
      CMiniDumper::RefreshTime();
    }
  }).detach();
}

std::string Narrow(const CString& text) { return text.ToUtf8(); }

}  // namespace

void CMiniDumper::PrepareThread() { olvo::PrepareSignalStack(); }

void CMiniDumper::RefreshTime() {
  const time_t now = time(nullptr);
  tm local{};
  if (localtime_r(&now, &local)) g_utcOffset = local.tm_gmtoff;
}

BOOL CMiniDumper::Install(int dumpType, const Options& options) {
  if (g_installed.exchange(true)) return FALSE;
  Prepared& p = g_prepared;
  p.dumpType = dumpType;
  p.waitMs = options.senderWaitMs < 0 ? 0 : options.senderWaitMs;

  const std::string folder = options.dumpFolder.empty() ? DefaultDumpFolder() : options.dumpFolder;
  if (folder.empty() || !Copy(p.folder, sizeof p.folder, folder) || !PrepareFolder(folder)) {
    _Log(3, L"CMiniDumper::Install", __LINE__, L"Error: dump folder %s cannot be used", CString::FromUtf8(folder));
  }
  std::string sender = options.senderPath;
  if (sender.empty()) sender = Narrow(EnvironVar::GetExeFilePath()) + "/Faultpost";
  if (!Copy(p.sender, sizeof p.sender, sender)) p.sender[0] = '\0';
  // The names carry this user, this process and a random part, so that no
  // other user can take them beforehand; made here, since the handler
  // cannot ask for random bytes.
  std::string stem = options.mapStem.empty() ? bugreport::kMapStem : options.mapStem;
  if (stem.size() > bugreport::kMaxStem) stem = bugreport::kMapStem;
  if (!bugreport::MakeProcessMapStem(stem.c_str(), p.stem)) {
    _Log(3, L"CMiniDumper::Install", __LINE__, L"Error: no random part for the crash hand-off names");
    Copy(p.stem, sizeof p.stem, stem);
  }
  bugreport::ReclaimLeftoverMaps(stem.c_str());
  static char argv0[] = "Faultpost";
  static char argv1[] = "/a";
  p.argv[0] = argv0;
  p.argv[1] = argv1;
  p.argv[2] = nullptr;
  p.argv[3] = nullptr;
  // The environment as it is now: setenv may be rewriting environ when the
  // crash comes.
  // Never freed: a crash in a static destructor still has it. Held by
  // statics, so that leak checkers see it is still in use.
  static std::vector<std::string>* environment = nullptr;
  static std::vector<char*>* envp = nullptr;
  environment = new std::vector<std::string>;
  envp = new std::vector<char*>;
  for (char** e = environ; e && *e; ++e) environment->emplace_back(*e);
  for (std::string& e : *environment) envp->push_back(e.data());
  envp->push_back(nullptr);
  p.envp = envp->data();

  crash::PutNarrow(p.hiddenVersion, Narrow(EnvironVar::GetHiddenLocalVer()).c_str());
  crash::PutNarrow(p.softwareVersion, Narrow(EnvironVar::GetLocalVer()).c_str());
  std::string mac = Narrow(SUtil::GetMacAddressByMD5());
  for (char& c : mac) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  crash::PutNarrow(p.record.MAC, mac.c_str());
  crash::PutNarrow(p.record.OS_Version, Narrow(SUtil::GetWindowVersionString()).c_str());
  crash::PutNarrow(p.record.OS_Locale, Narrow(SUtil::GetOsLocale()).c_str());
  crash::PutNarrow(p.record.SW_Version, p.softwareVersion);
  crash::PutNarrow(p.record.Application, "OlvoNuvik");
  crash::PutNarrow(p.record.regionCode, Narrow(EnvironVar::GetRegion()).c_str());
  crash::PutNarrow(p.record.modelName, "OlvoNuvik");

  RefreshTime();
  StartTimeRefresher();
  PrepareThread();
  std::set_terminate(UncaughtException);

  struct sigaction action{};
  action.sa_sigaction = UnhandledSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int s : kSignals) sigaddset(&action.sa_mask, s);
  for (int s : kSignals) sigaction(s, &action, nullptr);
  _Log(1, L"CMiniDumper::Install", __LINE__, L"crash handler installed, dump type %d", dumpType);
  return TRUE;
}
