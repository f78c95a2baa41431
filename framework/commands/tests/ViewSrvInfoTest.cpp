// The view-server registration reader over registrations written as REGEDIT4 files: kinds by
// class sub-keys, derived view servers, the binary "Server" value, icons and the sink calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/commands/ZebViewSrvInfoObj.h"
#include "tests/support/ComponentRegistryTest.h"

namespace {

// Records every sink call as one text; the module sinks answer `modulesOpen`.
class RecordingInfo : public CZebViewSrvInfoObj {
 public:
  std::vector<std::string> calls;
  BOOL modulesOpen = TRUE;

  const CZebViewSrvInfoObj& Info() const { return *this; }
  LONG Kind() const { return m_kind; }
  BOOL Loaded() const { return m_bLoaded; }
  ULONG IconIndex() const { return m_iconIndex; }
  const std::string& IconModule() const { return m_strIconModule; }
  const std::string& UserType() const { return m_strUserType; }
  const std::string& ViewServer() const { return m_strViewServer; }
  const std::string& FrameName() const { return m_strFrameName; }
  const std::string& RegName() const { return m_strRegName; }
  const std::string& ClsidText() const { return m_strClsid; }
  GUID Clsid() const { return m_clsid; }
  LONG MultiInst() const { return m_multiInst; }
  LONG OpenDirect() const { return m_openDirect; }
  LONG PreferedFrame() const { return m_preferedFrame; }

 protected:
  void OnMenuString(const char* text) override { calls.push_back(std::string("menu ") + text); }
  void OnTooltipString(const char* text) override { calls.push_back(std::string("tooltip ") + text); }
  void OnMessageString(const char* text) override { calls.push_back(std::string("message ") + text); }
  BOOL OnToolboxBitmapModule(const char* path) override {
    calls.push_back(std::string("bitmap module ") + path);
    return modulesOpen;
  }
  void OnToolboxBitmapIndex(ULONG index) override { calls.push_back("bitmap " + std::to_string(index)); }
  BOOL OnHotkeyModule(const char* path) override {
    calls.push_back(std::string("hotkey module ") + path);
    return modulesOpen;
  }
  void OnHotkeyIndex(ULONG index) override { calls.push_back("hotkey " + std::to_string(index)); }
  void OnMenuCat(ULONG category) override { calls.push_back("menu cat " + std::to_string(category)); }
  void OnToolbarCat(ULONG category) override { calls.push_back("toolbar cat " + std::to_string(category)); }
};

class ViewSrvInfoTest : public ComponentRegistryTest {
 protected:
  void SetUp() override {
    std::string text = ReadAll(KRV_SOURCE_DIR "/framework/commands/tests/data/viewservers.reg");
    ASSERT_FALSE(text.empty());
    for (size_t at; (at = text.find("%MODULE%")) != std::string::npos;) text.replace(at, 8, "/opt/vs/trace.so");
    registry_.Folder().Write("machine.reg", text);
  }
};

TEST_F(ViewSrvInfoTest, ControlWithItsFullDescription) {
  RecordingInfo info;
  ASSERT_TRUE(info.InitZebViewSrvFromRegistry("TraceView"));
  EXPECT_TRUE(info.Loaded());
  EXPECT_EQ(info.Kind(), CZebViewSrvInfoObj::kKindControl);
  EXPECT_EQ(info.ClsidText(), "{6A1E0C11-2B3D-4C5E-8F70-91A2B3C4D5E1}");
  EXPECT_EQ(info.RegName(), "TraceView");
  EXPECT_EQ(info.UserType(), "Trace view");
  EXPECT_EQ(info.ViewServer(), "TraceVS");
  EXPECT_EQ(info.FrameName(), "Trace");
  EXPECT_EQ(info.MultiInst(), 1);
  EXPECT_EQ(info.OpenDirect(), 0);
  EXPECT_EQ(info.PreferedFrame(), 2);
  EXPECT_EQ(info.IconModule(), "/opt/vs/trace.so");
  EXPECT_EQ(info.IconIndex(), static_cast<ULONG>(-101)) << "\" -101\" after the comma";
  EXPECT_EQ(info.calls, (std::vector<std::string>{"menu cat 4", "toolbar cat 6", "menu &Trace", "tooltip Trace tip",
                                                  "message Shows the trace", "bitmap module /opt/vs/trace.so",
                                                  "bitmap 300", "hotkey module /opt/vs/trace.so", "hotkey 300"}));
  // A copy carries everything read.
  RecordingInfo copy;
  static_cast<CZebViewSrvInfoObj&>(copy) = info.Info();
  EXPECT_EQ(copy.ClsidText(), info.ClsidText());
  EXPECT_TRUE(copy.Loaded());
}

TEST_F(ViewSrvInfoTest, DerivedServerTakesTheBaseClassAndItsOwnEntries) {
  RecordingInfo info;
  ASSERT_TRUE(info.InitZebViewSrvFromRegistry("TraceCopy"));
  EXPECT_EQ(info.ClsidText(), "{6A1E0C11-2B3D-4C5E-8F70-91A2B3C4D5E1}");
  EXPECT_EQ(info.RegName(), "TraceCopy");
  EXPECT_EQ(info.UserType(), "Trace copy");
  EXPECT_EQ(info.ViewServer(), "TraceCopyVS");
  EXPECT_EQ(info.PreferedFrame(), 0) << "absent";
  EXPECT_EQ(info.OpenDirect(), 1);
  EXPECT_EQ(info.IconIndex(), 0xFFFFFFFFu) << "no DefaultIcon";
  EXPECT_TRUE(info.IconModule().empty());
  EXPECT_EQ(info.calls, (std::vector<std::string>{"menu cat 3", "toolbar cat 5", "menu Trace &copy", "tooltip Copy tip",
                                                  "message Shows a copy", "bitmap module /opt/vs/trace.so",
                                                  "bitmap 0", "hotkey module /opt/vs/trace.so", "hotkey 300"}));
}

TEST_F(ViewSrvInfoTest, FrameworkServerByItsBinaryServerValue) {
  RecordingInfo info;
  ASSERT_TRUE(info.InitZebViewSrvFromRegistry("FrameView"));
  EXPECT_EQ(info.Kind(), CZebViewSrvInfoObj::kKindFrameworkServer) << "ZEBViewServer wins over Control";
  EXPECT_EQ(info.ClsidText(), "{7B3CF7E2-1A9D-4EB8-A45C-0D1E2F304152}");
  EXPECT_EQ(info.UserType(), "Frame view");
  EXPECT_EQ(info.FrameName(), "Frame");
  EXPECT_TRUE(info.calls.empty()) << "no category and no GUI description";
  EXPECT_TRUE(info.Loaded());
}

TEST_F(ViewSrvInfoTest, FailuresKeepWhatWasRead) {
  // A document object without its status-bar text: the sinks before it have run.
  RecordingInfo doc;
  EXPECT_FALSE(doc.InitZebViewSrvFromRegistry("DocView"));
  EXPECT_EQ(doc.Kind(), CZebViewSrvInfoObj::kKindDocObject);
  EXPECT_FALSE(doc.Loaded());
  EXPECT_EQ(doc.calls, (std::vector<std::string>{"menu cat 1", "toolbar cat 1", "menu &Doc", "tooltip Doc tip"}));

  // A module that does not open stops the reading.
  RecordingInfo refused;
  refused.modulesOpen = FALSE;
  EXPECT_FALSE(refused.InitZebViewSrvFromRegistry("TraceView"));
  EXPECT_EQ(refused.calls.back(), "bitmap module /opt/vs/trace.so");
  EXPECT_FALSE(refused.Loaded());

  for (const char* name : {"NoServer", "Unknown", ""}) {
    RecordingInfo info;
    EXPECT_FALSE(info.InitZebViewSrvFromRegistry(name)) << name;
    EXPECT_FALSE(info.Loaded());
  }
}

TEST(ViewSrvInfoNoRegistry, NothingRegistered) {
  ComponentRegistry empty;
  RecordingInfo info;
  EXPECT_FALSE(info.InitZebViewSrvFromRegistry("TraceView"));
  EXPECT_TRUE(info.calls.empty());
}

}  // namespace
