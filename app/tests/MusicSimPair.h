#pragma once
// The simulated pair the music view's benchmark and end-to-end run list:
// the right earbud is the main one, the left its peer.
#include "earbudsim/SimulatedEarbud.h"

namespace musicsim {

inline earbudsim::Identity Bud(const char* serial, const char* role, const char* side, const char* bt,
                               const char* peer) {
  return earbudsim::PairIdentity(serial, role, side, bt, peer);
}

inline earbudsim::Identity MainBud() { return Bud("SIMR", "MAIN", "RIGHT", "00:11:22:33:44:55", "00:11:22:33:44:66"); }
inline earbudsim::Identity SubBud() { return Bud("SIML", "SUB", "LEFT", "00:11:22:33:44:66", "00:11:22:33:44:55"); }

}  // namespace musicsim
