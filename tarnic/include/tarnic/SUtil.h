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

  // ---- Easing functions ----------------------------------------------------
  // Animation curves: t elapsed time, b start value, c total change, d
  // duration. A curve gives b at t = 0 and b + c at t = d, except the
  // exponential ones, which never quite reach their ends (easeInExpo gives
  // b + c/1024 at 0, easeOutExpo b + c*1023/1024 at d). t is not clamped.
  static double linearTween(double t, double b, double c, double d);
  static double easeInQuad(double t, double b, double c, double d);
  static double easeOutQuad(double t, double b, double c, double d);
  static double easeInOutQuad(double t, double b, double c, double d);
  static double easeInCubic(double t, double b, double c, double d);
  static double easeOutCubic(double t, double b, double c, double d);
  static double easeInOutCubic(double t, double b, double c, double d);
  static double easeInQuart(double t, double b, double c, double d);
  static double easeOutQuart(double t, double b, double c, double d);
  static double easeInOutQuart(double t, double b, double c, double d);
  static double easeInQuint(double t, double b, double c, double d);
  static double easeOutQuint(double t, double b, double c, double d);
  static double easeInOutQuint(double t, double b, double c, double d);
  static double easeInSine(double t, double b, double c, double d);
  static double easeOutSine(double t, double b, double c, double d);
  static double easeInOutSine(double t, double b, double c, double d);
  static double easeInExpo(double t, double b, double c, double d);
  static double easeOutExpo(double t, double b, double c, double d);
  static double easeInOutExpo(double t, double b, double c, double d);
  static double easeInCirc(double t, double b, double c, double d);
  static double easeOutCirc(double t, double b, double c, double d);
  static double easeInOutCirc(double t, double b, double c, double d);

  // The number of entries GetCountryCodes lists.
  static int GetCountryCodeCount();
};
