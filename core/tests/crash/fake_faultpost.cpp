// Stands in for the crash-report sender. Writes its arguments to
// $OLVO_FAKE_OUT/args and copies the shared-memory object named by "/a" to
// $OLVO_FAKE_OUT/record, then removes the name, as the real sender does.
// OLVO_FAKE_MODE=keep copies but leaves the name, and stays a while.
// OLVO_FAKE_DELAY_MS=<n> starts late: it waits that long before it opens
// the object, as a sender does that a busy machine is slow to start. Its
// process id goes to $OLVO_FAKE_OUT/pid first thing.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  const char* out = std::getenv("OLVO_FAKE_OUT");
  const char* mode = std::getenv("OLVO_FAKE_MODE");
  const bool keep = mode && std::string(mode) == "keep";
  if (!out) return 2;
  const std::string folder = out;
  if (FILE* f = std::fopen((folder + "/pid.part").c_str(), "w")) {
    std::fprintf(f, "%d\n", static_cast<int>(getpid()));
    std::fclose(f);
    std::rename((folder + "/pid.part").c_str(), (folder + "/pid").c_str());
  }
  std::string args;
  for (int i = 1; i < argc; ++i) args += (i > 1 ? " " : "") + std::string(argv[i]);
  if (FILE* f = std::fopen((folder + "/args").c_str(), "w")) {
    std::fputs(args.c_str(), f);
    std::fclose(f);
  }
  if (argc != 3) return 3;
  if (const char* delay = std::getenv("OLVO_FAKE_DELAY_MS")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(delay)));
  }
  const std::string shm = std::string("/dev/shm/") + argv[2];
  const int in = open(shm.c_str(), O_RDONLY | O_NOFOLLOW);
  if (in < 0) return 4;
  std::string bytes;
  char buffer[4096];
  for (ssize_t n; (n = read(in, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
  close(in);
  // Whole or nothing: the test waits for the final name.
  const std::string partial = folder + "/record.part";
  if (FILE* f = std::fopen(partial.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    std::rename(partial.c_str(), (folder + "/record").c_str());
  }
  if (keep) {
    sleep(5);
    return 0;
  }
  unlink(shm.c_str());
  return 0;
}
