// A command target for the tests: every Exec is recorded and handed, as argument lists built the
// way a receiver builds them, to the handler the test sets.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/commands/VariantArgs.h"
#include "platform/com/Com.h"

struct ExecCall {
  GUID group{};
  bool groupGiven = false;
  DWORD id = 0;
  DWORD option = 0;
  VARIANT* in = nullptr;
  VARIANT* out = nullptr;
};

class CTestCommandTarget : public platform::ObjectRoot, public IOleCommandTarget {
 public:
  BEGIN_COM_MAP(CTestCommandTarget)
    COM_INTERFACE_ENTRY(IOleCommandTarget)
  END_COM_MAP()

  // The receiver's side of one command: the input list aliases the caller's values, the output
  // list writes back when it goes.
  std::function<HRESULT(const ExecCall&, CVariantArray& in, CVariantArray& out)> handler;
  // Replaces the whole Exec (for executors that take the arguments themselves).
  std::function<HRESULT(const ExecCall&)> rawExec;
  std::function<HRESULT(const GUID*, ULONG, OLECMD*, OLECMDTEXT*)> queryStatus;
  std::vector<ExecCall> calls;

  HRESULT QueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text) override {
    return queryStatus ? queryStatus(group, count, commands, text) : E_NOTIMPL;
  }
  HRESULT Exec(const GUID* group, DWORD id, DWORD option, VARIANT* in, VARIANT* out) override {
    return platform::Guarded([&]() -> HRESULT {
      ExecCall call{group ? *group : GUID_NULL, group != nullptr, id, option, in, out};
      calls.push_back(call);
      if (rawExec) return rawExec(call);
      CVariantArray inList(in, FALSE);
      CVariantArray outList(out, TRUE);
      return handler ? handler(call, inList, outList) : S_OK;
    });
  }
};
