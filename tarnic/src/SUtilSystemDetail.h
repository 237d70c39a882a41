#pragma once
// Pieces of the system helpers that tests reach directly: parsers of what
// the kernel reports, and the tables behind the public answers.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "olvo/types.h"

namespace tarnic::systemdetail {

// "6.1.0-18-amd64" -> L"6.1.0.0".
std::wstring KernelVersionText(std::string_view release);

// Hardware addresses of the network adapters, loopback excluded, in
// interface-index order.
std::vector<std::vector<uint8_t>> ReadAdapterAddresses();
// The address text of the last adapter that has an address (one that is
// not all zeros).
std::wstring FormatAdapterAddress(const std::vector<std::vector<uint8_t>>& adapters);
// The 16 upper-case hexadecimal digits of the 8-byte address field of the
// last adapter that has an address; empty when none has.
std::string AdapterIdentifierText(const std::vector<std::vector<uint8_t>>& adapters);

// Whether the routing tables (the texts of /proc/net/route and
// /proc/net/ipv6_route) hold a usable default route.
bool HasDefaultRoute(std::string_view ipv4Routes, std::string_view ipv6Routes);
// Whether an http(s) address names this machine (localhost, 127.0.0.0/8, ::1).
bool IsLocalServiceAddress(std::wstring_view url);

// Processor speed in MHz from sysfs's cpuinfo_max_freq (kHz) or, failing
// that, the first "cpu MHz" of /proc/cpuinfo; 0 when neither says.
unsigned long ProcessorSpeedMHz(std::string_view maxFreqKHz, std::string_view cpuinfo);

// The English name, without its note in brackets, of the language whose
// ISO 639 code (two or three letters) is `code` in `table`, the text of the
// system's ISO 639-3 table (an object whose "639-3" array lists objects with
// "alpha_2", "alpha_3" and "name"); the first entry with that code and a
// name counts. Empty when none has it.
std::string LanguageNameInCodeTable(std::string_view table, std::string_view code);

// "ll_CC.UTF-8" for an LCID: its own country where the programs offer the
// language there, else its primary language's default; empty when unknown.
std::string LocaleNameForLcid(LCID lcid);

// Ids of the running processes whose executable has this name, compared
// without regard to case, in ascending order.
std::vector<pid_t> FindProcessIds(std::wstring_view executableName);

}  // namespace tarnic::systemdetail
