// The installer signature check on a 200 MB payload, beside the openssl
// tool's own check of the same payload and signature (`openssl dgst -sha256
// -verify`), run in turn in one process. The counter peak_growth_kib is how
// much the process's peak memory grew during our checks.
#include "updater/InstallerSignature.h"
#include "updater/testing/SigningKeys.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// Both benchmarks draw on one lazily built set of files: a generated payload, a copy of it with
// our signature appended, and the bare signature cut back out of that copy. One times the
// library's check of the signed copy in this process; the other starts the openssl tool for each
// iteration on the plain payload, the bare signature and the public key. The setup is done before
// either timed loop starts, so neither measures it.
extern char** environ;

namespace {

// 200 * 1,048,576 = 209,715,200 bytes. Keep it a multiple of the 1 MiB block in Prepared(): the
// loop there writes whole blocks, and the signature is read from exactly this offset.
constexpr std::size_t kPayloadBytes = 200u << 20;

struct Files {
  std::string folder;
  // The PEM text itself, not a path; the openssl tool reads the same text from public.pem in the
  // folder.
  std::string publicPem;
  std::string payload;    // the payload alone, for the openssl tool
  std::string signature;  // its DER signature, for the openssl tool
  std::string signedFile;
  ~Files() {
    for (const std::string& path : {payload, signature, signedFile, folder + "/public.pem"}) ::unlink(path.c_str());
    ::rmdir(folder.c_str());
  }
};

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Builds the files on the first call only; later calls, from repetitions or the other benchmark,
// get the same set. Any failed step that is checked aborts the run.
Files& Prepared() {
  static Files* files = [] {
    auto* f = new Files;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/signature-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    f->folder = pattern;
    olvo::updater::testing::KeyPair key = olvo::updater::testing::MakeKeyPair();
    f->publicPem = key.publicPem;
    WriteBytes(f->folder + "/public.pem", f->publicPem);
    f->payload = f->folder + "/payload.bin";
    f->signedFile = f->folder + "/signed.bin";
    f->signature = f->folder + "/payload.sig";
    {
      std::string block(1 << 20, '\0');
      std::ofstream out(f->payload, std::ios::binary);
      std::uint32_t state = 12345;
      for (std::size_t done = 0; done < kPayloadBytes; done += block.size()) {
        // A fixed seed gives the same payload on each run; the unsigned state wraps at 32 bits and
        // its top byte is used.
        for (char& c : block) c = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
      }
    }
    // Signing appends to the file, so it is done on a copy and the payload stays as the tool needs
    // it.
    std::string copy = "cp " + f->payload + " " + f->signedFile;
    if (std::system(copy.c_str()) != 0) std::abort();
    std::string error;
    if (!olvo::updater::AppendSignature(f->signedFile, key.privatePem, &error)) std::abort();
    // The DER signature is the trailer's first part.
    std::ifstream in(f->signedFile, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(kPayloadBytes));
    std::string trailer((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    WriteBytes(f->signature, trailer.substr(0, trailer.size() - olvo::updater::kTrailerFixedLength));
    return f;
  }();
  return *files;
}

// A high-water mark that never falls, so a difference of two readings is 0 when the work between
// them stayed below an earlier peak.
long PeakKib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_VerifySigned200MB(benchmark::State& state) {
  Files& files = Prepared();
  olvo::updater::TrustedKeys keys({files.publicPem});
  // Read after Prepared(), so that the memory used by the setup is not counted as growth.
  long before = PeakKib();
  for (auto _ : state) {
    if (keys.VerifyFile(files.signedFile) != olvo::updater::SignatureStatus::Verified) {
      state.SkipWithError("not verified");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPayloadBytes));
  state.counters["peak_growth_kib"] = static_cast<double>(PeakKib() - before);
}

void BM_OpensslDgstVerify200MB(benchmark::State& state) {
  Files& files = Prepared();
  std::string key = files.folder + "/public.pem";
  std::vector<std::string> args = {"openssl", "dgst", "-sha256", "-verify", key, "-signature", files.signature,
                                   files.payload};
  std::vector<char*> argv;
  // These pointers reach into the strings of args, which must stay unchanged until the last spawn.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Sends the tool's standard output to /dev/null, keeping its messages out of the benchmark
  // report.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid = 0;
    int status = 0;
    // Waiting inside the loop makes the timing cover the tool's whole run, process start included;
    // only a normal exit with status 0 counts as verified.
    if (posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ) != 0 ||
        ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("openssl did not verify");
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPayloadBytes));
}

// Our check first, then the tool on the same bytes.
BENCHMARK(BM_VerifySigned200MB)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK(BM_OpensslDgstVerify200MB)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

}  // namespace
