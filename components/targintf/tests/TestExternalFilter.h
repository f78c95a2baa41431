// Test equipment of the memory maps: an external filter as a flash module is one, taking the
// writes and reads of its ranges and recording each; memory devices of a controller description.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "framework/base/tests/FakeTargetInfo.h"
#include "framework/header/tests/HostFakes.h"
#include "interfaces/ZEBMemoryMap.h"
#include "platform/com/Com.h"

// One access: the operation, its mode, its (first) address and its count (the mask of WriteMem).
struct CTestAccess {
  std::string op;
  ULONG mode, address, count;
  bool operator==(const CTestAccess&) const = default;
};
// For the tests' messages.
inline std::ostream& operator<<(std::ostream& out, const CTestAccess& a) {
  return out << a.op << "(mode 0x" << std::hex << a.mode << ", 0x" << a.address << ", 0x" << a.count << std::dec << ")";
}

class CTestExternalFilter : public platform::ObjectRoot, public IZEBMemoryAccessFilter {
 public:
  BEGIN_COM_MAP(CTestExternalFilter)
    COM_INTERFACE_ENTRY(IZEBMemoryAccessFilter)
  END_COM_MAP()
  std::vector<CTestAccess> taken;
  // What the writes answer (a module may refuse a write with a success code of the memory access).
  HRESULT writeAnswer = S_OK;
  HRESULT WriteMem(ULONG mode, ULONG address, ULONG, ULONG mask) override {
    Take("WriteMem", mode, address, mask);
    return writeAnswer;
  }
  HRESULT ReadMem(ULONG mode, ULONG address, ULONG* value) override {
    *value = 0xF1;
    return Take("ReadMem", mode, address, 1);
  }
  HRESULT WriteMemMulti(ULONG mode, ULONG count, const ULONG* addresses, const ULONG*, IUnknown*) override {
    Take("WriteMemMulti", mode, addresses[0], count);
    return writeAnswer;
  }
  HRESULT ReadMemMulti(ULONG mode, ULONG count, const ULONG* addresses, ULONG*, IZEBFlagArray*) override {
    return Take("ReadMemMulti", mode, addresses[0], count);
  }
  HRESULT WriteBlock(ULONG mode, ULONG start, ULONG count, const BYTE*, IUnknown*) override {
    Take("WriteBlock", mode, start, count);
    return writeAnswer;
  }
  HRESULT ReadBlock(ULONG mode, ULONG start, ULONG count, BYTE*, IZEBFlagArray*) override {
    return Take("ReadBlock", mode, start, count);
  }

 private:
  HRESULT Take(const char* op, ULONG mode, ULONG address, ULONG count) {
    taken.push_back({op, mode, address, count});
    return S_OK;
  }
};

// A memory device of the controller with its handler, mode (may be null) and one range.
inline fakes::CFakeMemDevInfo* AddMemoryDevice(fakes::CFakeMcuInfo* mcu, const char* name, const char* handler,
                                               const char* mode, ULONG start, ULONG size) {
  auto device = hostfakes::Make<fakes::CFakeMemDevInfo>();
  device->name = name;
  device->texts["Handler"] = handler;
  if (mode) device->texts["Mode"] = mode;
  device->numbers["Range0Start"] = start;
  device->numbers["Range0Size"] = size;
  device->mcu = mcu;
  mcu->devices.emplace_back(device.Get());
  return device.Get();
}
