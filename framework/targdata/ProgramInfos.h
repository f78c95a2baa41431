// Program identifiers: a debug server may hold several programs, each with a nonzero identifier,
// and texts that name a symbol of one of them carry it as " @<id>" behind the name.
//
//   AppendProgramIDString("main.c", 2)      -> "main.c @2"
//   CutProgramIDString("main.c @2")         -> "main.c"
//   ExtractProgramID("main.c @2", 7)        -> 2   (7 without an identifier)
//
// CProgramInfos lists the debug server's loaded programs by position.
#pragma once

#include <string>

#include "interfaces/ZEBSymbolServer.h"
#include "platform/com/Com.h"

std::string AppendProgramIDString(const char* name, LONG id);
// The text up to its first "@" without trailing white space; a text without "@" as it is.
std::string CutProgramIDString(const char* text);
// The decimal number after the first "@" (0 when no digits follow); the default when there is no
// "@" or it is the last character.
LONG ExtractProgramID(const char* text, LONG defaultId);

class CProgramInfos {
 public:
  CProgramInfos() = default;
  explicit CProgramInfos(IUnknown* server) { Init(server); }
  CProgramInfos(const CProgramInfos& other) : m_pInfos(other.m_pInfos) {}
  CProgramInfos& operator=(const CProgramInfos& other) {
    if (this != &other) m_pInfos = other.m_pInfos;
    return *this;
  }
  ~CProgramInfos() { Cleanup(); }

  // Attaches to the program list `server` offers (none when it offers none); always 1.
  int Init(IUnknown* server);
  void Cleanup() { m_pInfos.Reset(); }

  LONG GetNumber();
  // By position in the server's order; 0, empty or FALSE when there is no such program.
  LONG GetID(LONG index);
  std::string GetSource(LONG index);
  std::string GetName(LONG index);
  // "@<id>: <name>" with the first "|"-separated part of the name.
  std::string GetUIName(LONG index);
  INT IsHex(LONG index);
  INT IsSymbolsOnly(LONG index);

 private:
  // The information object of the program at `index` (one reference for the caller) and its
  // identifier; null and 0 when there is none.
  platform::ComPtr<IUnknown> GetProgramInfo(LONG index, LONG& id);
  platform::ComPtr<IZEBProgramInfo> Info(LONG index);

  platform::ComPtr<IZEBProgramInfos> m_pInfos;
};
