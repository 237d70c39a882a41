#pragma once
// A simulated earbud: answers the earbud's COM-port commands over a real
// pseudo-terminal and keeps its volume in a folder. The program under test
// opens TtyPath() exactly as it opens a real earbud's tty.
//
// Each command can be scripted: a value, an error reply, silence, raw
// bytes, a reply cut into chunks with pauses, or an endless stream.
// Unplug() closes the simulator's side, as pulling the cable does.
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace earbudsim {

struct Reply {
  enum class Kind { Value, Error, Silence, Raw, Stream };
  Kind kind = Kind::Value;
  std::string text;        // Value: the value; Raw: the exact bytes
  int chunks = 1;          // the reply is cut into this many pieces
  int chunkDelayMs = 0;    // pause between pieces
  int delayMs = 0;         // pause before the first piece
  size_t streamBytes = 0;  // Stream: bytes sent without any end marker
  int times = -1;          // how many commands this answers; -1 for all
  std::string lateBefore;  // an earlier command's reply, sent first
  int lateBeforePauseMs = 0;

  static Reply Value(std::string v) { Reply r; r.text = std::move(v); return r; }
  static Reply Error() { Reply r; r.kind = Kind::Error; return r; }
  static Reply Silence() { Reply r; r.kind = Kind::Silence; return r; }
  static Reply Raw(std::string bytes) { Reply r; r.kind = Kind::Raw; r.text = std::move(bytes); return r; }
  static Reply Stream(size_t bytes) { Reply r; r.kind = Kind::Stream; r.streamBytes = bytes; return r; }
  Reply& Chunked(int n, int delayBetweenMs) { chunks = n; chunkDelayMs = delayBetweenMs; return *this; }
  Reply& After(int ms) { delayMs = ms; return *this; }
  Reply& Times(int n) { times = n; return *this; }
  // Sends `bytes` first, as the reply to an earlier command that comes
  // only now, and pauses `pauseMs` before this reply.
  Reply& AfterLateReply(std::string bytes, int pauseMs) {
    lateBefore = std::move(bytes);
    lateBeforePauseMs = pauseMs;
    return *this;
  }
};

// What the earbud reports about itself; 0047, 0140 and 0141 change it.
struct Identity {
  std::string version = "1.2.0";
  std::string model = "OLVO-NUVIK";
  std::string role = "MAIN";   // MAIN or SUB
  std::string side = "RIGHT";  // RIGHT or LEFT
  std::string btId = "00:11:22:33:44:55";
  std::string peerBtId = "66:77:88:99:AA:BB";
  std::string battery = "3.9V";
  std::string serial = "SIM0001";
};

// An earbud of a pair as the tests script one: its serial, role, side, own
// Bluetooth id and its peer's.
inline Identity PairIdentity(const char* serial, const char* role, const char* side, const char* bt,
                             const char* peer) {
  Identity id;
  id.serial = serial;
  id.role = role;
  id.side = side;
  id.btId = bt;
  id.peerBtId = peer;
  return id;
}

struct ReceivedCommand {
  std::string line;  // without the CR LF
  std::chrono::steady_clock::time_point at;
};

class SimulatedEarbud {
 public:
  // An empty `volumeDir` makes a temporary folder that goes with the object.
  explicit SimulatedEarbud(Identity identity = {}, std::string volumeDir = "");
  ~SimulatedEarbud();
  SimulatedEarbud(const SimulatedEarbud&) = delete;
  SimulatedEarbud& operator=(const SimulatedEarbud&) = delete;

  // Opens the pseudo-terminal and starts answering. False when no terminal
  // could be made.
  bool Start();
  // Closes the simulator's side of the terminal: the program's port sees a
  // hang-up. The volume folder stays.
  void Unplug();
  bool IsPlugged() const;

  const std::string& TtyPath() const { return m_ttyPath; }
  const std::string& VolumeDir() const { return m_volumeDir; }

  // Scripts the answer to a command code ("0006"); replaces an earlier one.
  void SetReply(const std::string& code, Reply reply);
  void ClearReplies();

  Identity State() const;
  std::vector<ReceivedCommand> Received() const;
  std::vector<std::string> ReceivedLines() const;
  // Waits until at least `count` commands arrived or `timeoutMs` passed.
  bool WaitForCommands(size_t count, int timeoutMs) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
  std::string m_ttyPath;
  std::string m_volumeDir;
  bool m_ownsVolume = false;
};

}  // namespace earbudsim
