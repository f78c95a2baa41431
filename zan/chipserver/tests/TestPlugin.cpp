// A probe plug-in for the tests: its probe answers the API version of ZAN_TEST_PLUGIN_VERSION
// (default the server's) and finds no probe.
#include <cstdlib>

#include "zan/chipserver/JdaProbe.h"

namespace {

// Stands in for a probe without any hardware behind it. createJda hands out a new object, which
// lives until its Release is called. A caller can ask for the API version, release the probe or
// close it; opening, looking for a device and the transfer calls answer JDA_NOT_AVAILABLE. Apart
// from CheckDevice, those refusals leave their output arguments unwritten, so a caller must look
// at the result code before using them.
class TestProbe final : public CJdaProbe {
 public:
  uint32_t GetApiVersion() override {
    // The environment is read at each call, so a change made in this process between two calls
    // takes effect. Base 0 accepts decimal, 0x hexadecimal and leading-zero octal: "0x10" gives
    // 16. Text without a number gives 0, not the default.
    const char* v = std::getenv("ZAN_TEST_PLUGIN_VERSION");
    return v ? static_cast<uint32_t>(std::strtoul(v, nullptr, 0)) : JDA_API_VERSION;
  }
  void Release() override { delete this; }
  uint32_t Open(uint32_t, const uint8_t*) override { return JDA_NOT_AVAILABLE; }
  // The comma expression clears found first and then returns the code; found must not be null.
  uint32_t CheckDevice(bool* found, bool, uint32_t) override { return *found = false, JDA_NOT_AVAILABLE; }
  uint32_t Close() override { return JDA_OK; }
  uint32_t GetInfo(uint8_t*) override { return JDA_NOT_AVAILABLE; }
  uint32_t SpecialConnect(uint32_t, uint32_t) override { return JDA_NOT_AVAILABLE; }
  uint32_t GetVersions(uint8_t*, uint8_t*) override { return JDA_NOT_AVAILABLE; }
  uint32_t GetId(uint32_t*) override { return JDA_NOT_AVAILABLE; }
  uint32_t GetClock(uint32_t*) override { return JDA_NOT_AVAILABLE; }
  uint32_t SetClock(uint32_t) override { return JDA_NOT_AVAILABLE; }
  uint32_t IdleClocks(uint32_t) override { return JDA_NOT_AVAILABLE; }
  uint32_t ResetTap(bool) override { return JDA_NOT_AVAILABLE; }
  uint32_t GetPinCaps(uint32_t*, uint32_t*) override { return JDA_NOT_AVAILABLE; }
  uint32_t ReadPins(uint32_t*, uint32_t*) override { return JDA_NOT_AVAILABLE; }
  // Returns the control word itself and not a result code, so it has no way to report a failure.
  uint32_t GetControlWord() override { return 0; }
  uint32_t SetControlWord(uint32_t, uint32_t, uint32_t*) override { return JDA_NOT_AVAILABLE; }
  uint32_t Begin() override { return JDA_NOT_AVAILABLE; }
  uint32_t SetPinsTimed(uint32_t, uint32_t) override { return JDA_NOT_AVAILABLE; }
  uint32_t GoTestLogicReset(bool) override { return JDA_NOT_AVAILABLE; }
  uint32_t ShiftIr(uint32_t, uint32_t) override { return JDA_NOT_AVAILABLE; }
  uint32_t ReadDr(uint32_t) override { return JDA_NOT_AVAILABLE; }
  uint32_t WriteDr(uint32_t, const uint8_t*) override { return JDA_NOT_AVAILABLE; }
  uint32_t ShiftDr(uint32_t, const uint8_t*, bool) override { return JDA_NOT_AVAILABLE; }
  uint32_t Execute() override { return JDA_NOT_AVAILABLE; }
  uint32_t FetchResult(uint32_t, const uint8_t**) override { return JDA_NOT_AVAILABLE; }
  uint32_t QlkTelegram(uint32_t, uint32_t, uint32_t, const uint8_t*) override { return JDA_NOT_AVAILABLE; }
  uint32_t QlkReply(uint32_t, uint32_t*) override { return JDA_NOT_AVAILABLE; }
  uint32_t IoInstruction(uint32_t, uint32_t) override { return JDA_NOT_AVAILABLE; }
  uint32_t IoInstructionData(uint32_t, uint32_t, const uint8_t*) override { return JDA_NOT_AVAILABLE; }
  uint32_t IoReply(uint32_t, uint32_t, uint32_t*) override { return JDA_NOT_AVAILABLE; }
  uint32_t IoStatus(uint32_t, uint32_t) override { return JDA_NOT_AVAILABLE; }
  uint32_t SetReplyWait(uint32_t) override { return JDA_NOT_AVAILABLE; }
  uint32_t GetReplyWait(uint32_t*) override { return JDA_NOT_AVAILABLE; }

 private:
  // Private, so the object cannot be put on the stack or deleted through this type from outside;
  // Release is the way to end it.
  ~TestProbe() = default;
};

}  // namespace

// C linkage keeps the symbol name unmangled, so it can be looked up as plain createJda. The caller
// owns the returned probe.
extern "C" CJdaProbe* createJda() { return new TestProbe; }
