// The device link's version, for log lines and the crash report.
extern "C" const char* DeviceControllerVersion() { return "4.0"; }
