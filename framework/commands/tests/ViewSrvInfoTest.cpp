// The view-server registration reader over registrations written as REGEDIT4 files: kinds by
// class sub-keys, derived view servers, the binary "Server" value, icons and the sink calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/commands/tests/RecordingViewSrvInfo.h"
#include "tests/support/ComponentRegistryTest.h"

namespace {

// Checks how a registration, looked up by the view server's name, becomes the fields of a reader
// object and an ordered list of sink calls. Before each fixture test a template of registry text
// gets a module path in place of its marks and is written as the machine's registry; a recording
// reader then runs over it. The tests compare fields and recorded calls, and the end of the list
// shows how far a failed reading had come. The last test does without the fixture and reads from a
// registry to which nothing was written.
class ViewSrvInfoTest : public ComponentRegistryTest {
 protected:
  void SetUp() override {
    std::string text = ReadAll(KRV_SOURCE_DIR "/framework/commands/tests/data/viewservers.reg");
    ASSERT_FALSE(text.empty());
    // The mark is 8 characters long, hence the length in replace. The search starts from the
    // beginning each time and ends because the path put in does not contain the mark.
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
  // The index is unsigned, so the negative number is compared in its wrapped form: -101 becomes
  // 0xFFFFFF9B.
  EXPECT_EQ(info.IconIndex(), static_cast<ULONG>(-101)) << "\" -101\" after the comma";
  EXPECT_EQ(info.calls, (std::vector<std::string>{"menu cat 4", "toolbar cat 6", "menu &Trace", "tooltip Trace tip",
                                                  "message Shows the trace", "bitmap module /opt/vs/trace.so",
                                                  "bitmap 300", "hotkey module /opt/vs/trace.so", "hotkey 300"}));
  // A copy carries everything read.
  RecordingInfo copy;
  // The cast selects the base class's assignment, so the description is copied while the
  // recorder's own list of calls stays as it was.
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
  // All ones is -1 in the unsigned index, which keeps "no icon" apart from an icon with index 0.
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
  // The list ends at the tool tip. In a full reading the message call comes next, so this is where
  // the missing text stopped it, while the kind and the earlier calls remain.
  EXPECT_EQ(doc.calls, (std::vector<std::string>{"menu cat 1", "toolbar cat 1", "menu &Doc", "tooltip Doc tip"}));

  // A module that does not open stops the reading.
  RecordingInfo refused;
  refused.modulesOpen = FALSE;
  EXPECT_FALSE(refused.InitZebViewSrvFromRegistry("TraceView"));
  // The module call is recorded before it is refused. The successful reading of the same entry
  // goes on with "bitmap 300", which does not appear here.
  EXPECT_EQ(refused.calls.back(), "bitmap module /opt/vs/trace.so");
  EXPECT_FALSE(refused.Loaded());

  for (const char* name : {"NoServer", "Unknown", ""}) {
    // A new reader for each name, so that nothing read for one name can affect the check of the
    // next.
    RecordingInfo info;
    EXPECT_FALSE(info.InitZebViewSrvFromRegistry(name)) << name;
    EXPECT_FALSE(info.Loaded());
  }
}

TEST(ViewSrvInfoNoRegistry, NothingRegistered) {
  // TraceView is a name the fixture's registry does know; without the fixture its text is never
  // written, so the lookup fails before any sink is called.
  ComponentRegistry empty;
  RecordingInfo info;
  EXPECT_FALSE(info.InitZebViewSrvFromRegistry("TraceView"));
  EXPECT_TRUE(info.calls.empty());
}

}  // namespace
