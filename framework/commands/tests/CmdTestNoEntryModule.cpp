// A library that exports no class entry.
extern "C" int CmdTestNoEntry() { return 1; }
