// Test equipment: the dummy object component "ZEB.DummyTarget.4.5" as a module that records
// every call of its objects (target, controllers, cores, memory devices) in one log, in order:
// "target Attach", "mcu0 GetDummyCore", "core1 Attach Target0.M.S1 1", ... Each object answers
// ITestDummyLog with the log of the module and the log sink and level it was given.
#pragma once

#include <string>
#include <vector>

#include "platform/com/Com.h"

struct ITestDummyLog : IUnknown {
  virtual std::vector<std::string> Log() = 0;
  virtual void Clear() = 0;
  // The log sink set on this object (null: none) and the level.
  virtual IUnknown* GivenSink() = 0;
  virtual LONG GivenLevel() = 0;
};
KRV_INTERFACE_IID(ITestDummyLog, "3B8E1F51-2C6A-4C3F-9E71-0D5A6B4E2F90")

KRV_DEFINE_GUID(CLSID_TestDummyTarget, "6A2D4C11-8E3F-4B7A-A2C5-91D0E3F4B6A8");
