/*
 * Hands out one static application object, built on the first call.
 */
#include "virelle/VirelleApp.h"

VirelleApp* GetVirelleApp() {
  static VirelleApp app;
  return &app;
}
