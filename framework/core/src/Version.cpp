// The framework's version, for log lines and the crash report.
extern "C" const char* FrameworkCoreVersion() { return "4.0"; }
