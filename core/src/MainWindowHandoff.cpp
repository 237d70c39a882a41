/*
 * Holds one process-wide receiver pointer, atomic so no lock is needed; null at first and not
 * owned.
 */
#include "core/MainWindowHandoff.h"

#include <atomic>

namespace olvo::core {

namespace {
std::atomic<IMainWindowHandoff*> g_receiver{nullptr};
}  // namespace

void SetMainWindowHandoff(IMainWindowHandoff* receiver) { g_receiver.store(receiver); }

IMainWindowHandoff* GetMainWindowHandoff() { return g_receiver.load(); }

}  // namespace olvo::core
