#include "framework/SHost.h"

#include <chrono>

namespace {
SHostServices g_services;  // written before any thread uses the framework
}

void SHost::Install(const SHostServices& services) { g_services = services; }
void SHost::Uninstall() { g_services = SHostServices(); }
const SHostServices& SHost::Get() { return g_services; }

DWORD SHost::GetTickCount() {
  if (g_services.clock != nullptr) return g_services.clock->GetTickCount();
  using namespace std::chrono;
  return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

BOOL SHost::IsKeyDown(UINT vk) { return g_services.queries != nullptr ? g_services.queries->IsKeyDown(vk) : FALSE; }

SPoint SHost::GetCursorPos() { return g_services.queries != nullptr ? g_services.queries->GetCursorPos() : SPoint(); }
