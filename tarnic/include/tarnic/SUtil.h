#pragma once
// SUtil: Tarnic's static helpers for paths, files, text, time, system
// queries, archives and digests. Static members only; every member is safe
// to call from any thread unless its comment says otherwise.
//
// Paths are native POSIX paths; "ANSI" text is UTF-8.
#include "olvo/cstring.h"
#include "olvo/types.h"

class SUtil {
 public:
  SUtil() = delete;

  // ---- Paths, folders and files ------------------------------------------

  // ---- Text, encodings and value formatting ------------------------------

  // ---- System, time and program operations -------------------------------

  // ---- Firmware package, containers, zip and gzip ------------------------

  // ---- Digests and text encryption ---------------------------------------
};
