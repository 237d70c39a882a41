// olvo-dumpinfo <dump file>: prints a crash dump as "key: value" lines.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/CrashDumpFormat.h"

namespace {

// Header fields have a fixed size and may fill it without a terminating zero, so the scan stops at
// `size`.
std::string Text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

const char* SectionName(uint32_t tag) {
  switch (tag) {
    case crashdump::kHeader: return "header";
    case crashdump::kContext: return "context";
    case crashdump::kStack: return "stack";
    case crashdump::kMaps: return "maps";
    case crashdump::kBuildIds: return "build-ids";
    case crashdump::kThreads: return "threads";
    case crashdump::kTrace: return "trace";
    case crashdump::kCmdLine: return "cmdline";
    case crashdump::kStatus: return "status";
    case crashdump::kMemory: return "memory";
    case crashdump::kEnd: return "end";
    default: return "unknown";
  }
}

void PrintHeader(const crashdump::HeaderRecord& h) {
  std::printf("format: %u\ndump type: %u\nmachine: %u\npointer size: %u\n", h.formatVersion, h.dumpType, h.machine,
              h.pointerSize);
  std::printf("pid: %d\ntid: %d\nthread: %s\n", h.pid, h.tid, Text(h.threadName, sizeof h.threadName).c_str());
  std::printf("signal: %d\nsignal code: %d\nfault address: 0x%" PRIx64 "\nexception code: 0x%08x\n", h.signal,
              h.signalCode, h.faultAddress, h.exceptionCode);
  std::printf("utc ms: %" PRId64 "\nutc offset: %d\n", h.utcMilliseconds, h.utcOffsetSeconds);
  std::printf("software version: %s\nhidden version: %s\n", Text(h.softwareVersion, sizeof h.softwareVersion).c_str(),
              Text(h.hiddenVersion, sizeof h.hiddenVersion).c_str());
}

// The section is a run of records, each a BuildIdHead followed by idLength raw bytes and
// pathLength characters with no terminator. Leftover bytes too few for another head are ignored.
void PrintBuildIds(const char* p, size_t length) {
  size_t at = 0;
  while (at + sizeof(crashdump::BuildIdHead) <= length) {
    crashdump::BuildIdHead head;
    // Copied out because the variable-length records before it can leave the head at an unaligned
    // address.
    std::memcpy(&head, p + at, sizeof head);
    at += sizeof head;
    // Lengths that reach past the section end the listing; modules printed before this one stay.
    if (at + head.idLength + head.pathLength > length) break;
    std::string id;
    for (uint32_t i = 0; i < head.idLength; ++i) {
      char hex[3];
      // The cast keeps bytes from 0x80 up from being sign-extended: 0xAB as a negative char would
      // format as ffffffab and be cut to "ff".
      std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(p[at + i]));
      id += hex;
    }
    at += head.idLength;
    std::printf("module: 0x%" PRIx64 " %s %s\n", head.base, id.empty() ? "-" : id.c_str(),
                std::string(p + at, head.pathLength).c_str());
    at += head.pathLength;
  }
}

}  // namespace

// Checks the magic, then walks the sections, each a SectionHead followed by head.length bytes.
// Every section gets a "section:" line, and some kinds get details too. Returns 2 for wrong usage
// and 1 for an unreadable, foreign or incomplete dump, whose sections up to the fault are still
// printed.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: olvo-dumpinfo <dump file>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A failed open sets the fail bit without the end-of-file bit, so it is told apart from an empty
  // file, which fails the magic check instead.
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "olvo-dumpinfo: cannot read %s\n", argv[1]);
    return 1;
  }
  if (data.size() < sizeof crashdump::kMagic || std::memcmp(data.data(), crashdump::kMagic, sizeof crashdump::kMagic)) {
    std::fprintf(stderr, "olvo-dumpinfo: %s is not a dump file\n", argv[1]);
    return 1;
  }
  size_t at = sizeof crashdump::kMagic;
  bool ended = false;
  size_t memoryRanges = 0;
  uint64_t memoryBytes = 0;
  while (at + sizeof(crashdump::SectionHead) <= data.size()) {
    crashdump::SectionHead head;
    std::memcpy(&head, data.data() + at, sizeof head);
    at += sizeof head;
    // The loop condition guarantees that `at` is within the data, so the subtraction can't wrap,
    // whereas adding a huge length to `at` could.
    if (head.length > data.size() - at) {
      std::fprintf(stderr, "olvo-dumpinfo: section %s runs past the end\n", SectionName(head.tag));
      return 1;
    }
    const char* p = data.data() + at;
    std::printf("section: %s %" PRIu64 "\n", SectionName(head.tag), head.length);
    switch (head.tag) {
      case crashdump::kHeader:
        // A record of another size is not decoded, as its fields may lie elsewhere; only its
        // section line appears.
        if (head.length == sizeof(crashdump::HeaderRecord)) {
          crashdump::HeaderRecord h;
          std::memcpy(&h, p, sizeof h);
          PrintHeader(h);
        }
        break;
      case crashdump::kStack:
        // The first 8 bytes hold the start address and the rest is the stack itself: a length of
        // 4104 prints as 4096 bytes.
        if (head.length >= 8) {
          uint64_t start;
          std::memcpy(&start, p, sizeof start);
          std::printf("stack: 0x%" PRIx64 " %" PRIu64 "\n", start, head.length - 8);
        }
        break;
      case crashdump::kBuildIds:
        PrintBuildIds(p, head.length);
        break;
      case crashdump::kThreads:
      case crashdump::kTrace: {
        const std::string text(p, head.length);
        size_t from = 0;
        while (from < text.size()) {
          size_t to = text.find('\n', from);
          // The last line may lack its newline. For "a\nb" the loop prints "a", goes on from 2,
          // takes the end of the text as the line end and prints "b".
          if (to == std::string::npos) to = text.size();
          std::printf("%s: %s\n", head.tag == crashdump::kTrace ? "trace" : "thread",
                      text.substr(from, to - from).c_str());
          from = to + 1;
        }
        break;
      }
      case crashdump::kMemory:
        ++memoryRanges;
        // A section too short for its 8-byte prefix counts as a range of zero bytes; a plain
        // subtraction would wrap to a huge number.
        memoryBytes += head.length >= 8 ? head.length - 8 : 0;
        break;
      case crashdump::kEnd:
        ended = true;
        break;
      default:
        break;
    }
    at += head.length;
    // Whatever follows the end section is not read.
    if (ended) break;
  }
  std::printf("memory: %zu ranges %" PRIu64 " bytes\n", memoryRanges, memoryBytes);
  if (!ended) {
    std::fprintf(stderr, "olvo-dumpinfo: the dump has no end section\n");
    return 1;
  }
  return 0;
}
