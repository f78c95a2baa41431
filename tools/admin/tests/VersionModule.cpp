// A module that carries nothing but its version information.
extern "C" int admintest_version_marker() { return 1; }
