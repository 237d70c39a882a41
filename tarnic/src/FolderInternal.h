#pragma once
// Tarnic-internal helpers for the user's folders (XDG) and folder creation,
// shared by the settings getters and the path helpers. Paths are UTF-8.
#include <sys/types.h>

#include <string>

namespace tarnic::folderdetail {

// $HOME, else the password database's home folder, else "/".
std::string HomeFolder();

// An XDG base folder: the variable's value when it is an absolute path,
// else $HOME followed by `underHome` (".config", ".cache", ".local/share").
std::string XdgBaseFolder(const char* variable, const char* underHome);

// A user folder of user-dirs.dirs ("DOCUMENTS", "MUSIC", ...), read from
// $XDG_CONFIG_HOME/user-dirs.dirs, else $HOME/`defaultName`.
std::string XdgUserFolder(const char* name, const char* defaultName);

// Creates `path` and any missing parents with `mode`. Returns 0 when the
// path is a folder afterwards, else the errno of the failing step.
int MakeDirectories(const std::string& path, mode_t mode);

// The path without trailing "/" (a lone "/" stays).
std::string WithoutTrailingSlashes(std::string path);

}  // namespace tarnic::folderdetail
