// Test equipment: communication devices outside this system, as a module registered in a test's
// private registry. "KRV.TestCommDev.4.5" is a device whose component operations record what they
// are given, whose setup records "DeviceNumber" and whose channel answers each command code from
// a script (two variants refuse their setup or their Init); "KRV.CommDevInfo.4.5" lists two test
// devices; "KRV.CommDevManager.4.5" hands out the devices a test adds by name or protocol mask,
// finds only those added by name usable and shows every name as "<name> (test device)". Tests
// reach a device's script through ITestCommDevScript and a manager's through ITestCommDevManager.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "interfaces/ZEBCommDev.h"
#include "platform/com/Com.h"

struct CTestCommDevScript {
  // Component operations.
  int inits = 0, cleanups = 0;
  VARTYPE initSetupType = VT_EMPTY;
  ULONG logLevel = 0;
  bool gotLogSink = false, gotErrorSink = false;
  // The setup: offered or not, its answer to SetValue and the values set.
  bool offerSetup = true;
  VARIANT_BOOL setupAnswer = VARIANT_TRUE;
  std::vector<std::pair<std::string, platform::Variant>> setValues;
  // The channel: its description, every command sent and the replies by command code (taken in
  // turn; with none left a command completes with S_OK and no reply).
  ULONG channelInfo[3] = {1, 2000, 4096};
  struct Command {
    LONG channel;
    ULONG code;
    std::vector<BYTE> params, data;
  };
  std::vector<Command> commands;
  struct Reply {
    HRESULT status = S_OK;
    std::vector<BYTE> bytes;
  };
  std::map<ULONG, std::deque<Reply>> replies;
  // Init's and Cleanup's answers.
  HRESULT initResult = S_OK, cleanupResult = S_OK;
  // The version: text, numbers of the version object, and a query that fails.
  std::string versionText = "1.0";
  ULONG version[3] = {1, 0, 0};
  bool versionFails = false;
  // Channels: the texts and values the device gives, the channels opened (kind, flags, argument)
  // and closed; openResult refuses an open; lost makes every channel text query fail.
  std::string typeText = "Test device FW 1.0";
  ULONG serialNumber = 1, secondValue = 0;
  HRESULT openResult = S_OK;
  LONG nextChannel = 5;
  std::vector<std::vector<ULONG>> opened;
  std::vector<LONG> closed;
  bool lost = false;
  // IZEBCommDevCalls.
  std::vector<std::string> calls;
};

struct ITestCommDevScript : IUnknown {
  virtual CTestCommDevScript* Script() = 0;
  // Fires event n (1 to 4) of _IZEBCommDevEvents to the advised sinks; the last sink's answer.
  virtual HRESULT FireEvent(int n) = 0;
  virtual int SinkCount() = 0;
};
KRV_INTERFACE_IID(ITestCommDevScript, "9D1B5C0E-2F47-4A3B-8E1C-5B7A0D3F6E21")

struct ITestCommDevManager : IUnknown {
  virtual void AddDevice(const std::string& name, IUnknown* device) = 0;
  virtual void AddProtocol(uint64_t mask, IUnknown* device) = 0;
  // The clients registered now (kept without a reference) and the flag each came with.
  virtual std::map<DWORD, std::pair<IUnknown*, LONG>> Clients() = 0;
};
KRV_INTERFACE_IID(ITestCommDevManager, "3E8A7F15-6C2D-4B90-A1E4-7F0C2B9D5A36")

KRV_DEFINE_GUID(CLSID_TestCommDev, "C51E2A7D-0B4F-4E6A-9D3C-8A1F7B2E6D40");
KRV_DEFINE_GUID(CLSID_TestCommDevInfo, "C51E2A7D-0B4F-4E6A-9D3C-8A1F7B2E6D41");
KRV_DEFINE_GUID(CLSID_TestCommDevManager, "C51E2A7D-0B4F-4E6A-9D3C-8A1F7B2E6D42");
KRV_DEFINE_GUID(CLSID_TestCommDevRefusing, "C51E2A7D-0B4F-4E6A-9D3C-8A1F7B2E6D43");
KRV_DEFINE_GUID(CLSID_TestCommDevInitFailing, "C51E2A7D-0B4F-4E6A-9D3C-8A1F7B2E6D44");
inline constexpr const char* kTestCommDevProgId = "KRV.TestCommDev.4.5";
// A device whose setup refuses every value.
inline constexpr const char* kRefusingCommDevProgId = "KRV.TestCommDevRefusing.4.5";
// A device whose Init fails with E_FAIL.
inline constexpr const char* kInitFailingCommDevProgId = "KRV.TestCommDevInitFailing.4.5";

HRESULT CreateTestCommDev(IUnknown* outer, REFIID iid, void** object);
HRESULT CreateRefusingTestCommDev(IUnknown* outer, REFIID iid, void** object);
HRESULT CreateInitFailingTestCommDev(IUnknown* outer, REFIID iid, void** object);
HRESULT CreateTestCommDevInfo(IUnknown* outer, REFIID iid, void** object);
HRESULT CreateTestCommDevManager(IUnknown* outer, REFIID iid, void** object);
