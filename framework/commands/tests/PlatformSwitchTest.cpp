// The host platform: found through each of the host's routes (fakes), the key names, help file
// names and frame type conversions of the platform switches.
#include "framework/commands/PlatformSwitch.h"

#include <gtest/gtest.h>

#include "interfaces/ZEBDebugServer.h"
#include "interfaces/ZEBHost.h"

namespace {

using platform::ComPtr;

// Checks how the host's platform type is found and what follows from it. The fakes form a chain
// from a host component to a debug server, a desktop and at last a platform object, each holding
// the next link and handing it out through its interface, so a lookup can enter at different links
// and must end at the same object. The later tests need no host: they set a type on a root switch
// and compare the storage keys, the help file name and the converted frame types. FrameSwitch adds
// the frame's conversion to that root, and a child switch is compared before and after it is
// connected.
class FakePlatform : public platform::ObjectRoot, public IZEBPlatformObject {
 public:
  BEGIN_COM_MAP(FakePlatform)
  COM_INTERFACE_ENTRY(IZEBPlatformObject)
  END_COM_MAP()
  HRESULT GetPlatformType(LONG* value) override {
    *value = type;
    return S_OK;
  }
  LONG type = 4;
};

class FakeDesktop : public platform::ObjectRoot, public IZEBDesktop {
 public:
  BEGIN_COM_MAP(FakeDesktop)
  COM_INTERFACE_ENTRY(IZEBDesktop)
  END_COM_MAP()
  HRESULT GetDebugServer(LONG, IUnknown**) override { return E_NOTIMPL; }
  HRESULT GetPlatform(IUnknown** object) override {
    return platformObject.CopyTo(reinterpret_cast<FakePlatform**>(object));
  }
  // Null after creation; the test must fill this link before a lookup can get past the desktop.
  ComPtr<FakePlatform> platformObject;
};

class FakeDebugServer : public platform::ObjectRoot, public IZEBDebugServer {
 public:
  BEGIN_COM_MAP(FakeDebugServer)
  COM_INTERFACE_ENTRY(IZEBDebugServer)
  END_COM_MAP()
  HRESULT GetServiceObject(IUnknown** service) override {
    return desktop.CopyTo(reinterpret_cast<FakeDesktop**>(service));
  }
  HRESULT GetCoreObject(IUnknown**) override { return E_NOTIMPL; }
  ComPtr<FakeDesktop> desktop;
};

class FakeComponent1 : public platform::ObjectRoot, public IZEBHostComponent1 {
 public:
  BEGIN_COM_MAP(FakeComponent1)
  COM_INTERFACE_ENTRY(IZEBHostComponent1)
  END_COM_MAP()
  HRESULT GetDebugServer(IUnknown** server) override {
    return debugServer.CopyTo(reinterpret_cast<FakeDebugServer**>(server));
  }
  // Held apart from FakeComponent2's link, so the test can cut this route and leave the other one
  // whole.
  ComPtr<FakeDebugServer> debugServer;
};

class FakeComponent2 : public platform::ObjectRoot, public IZEBHostComponent2 {
 public:
  BEGIN_COM_MAP(FakeComponent2)
  COM_INTERFACE_ENTRY(IZEBHostComponent2)
  END_COM_MAP()
  HRESULT GetServerObject(IUnknown** object) override {
    return debugServer.CopyTo(reinterpret_cast<FakeDebugServer**>(object));
  }
  ComPtr<FakeDebugServer> debugServer;
};

// The added 0x100 marks a type that really went through the frame: 0x0005 comes back as 0x105, a
// value that no other path in the tables yields.
class FakeFrame : public platform::ObjectRoot, public IZEBFrameTypeConversion {
 public:
  BEGIN_COM_MAP(FakeFrame)
  COM_INTERFACE_ENTRY(IZEBFrameTypeConversion)
  END_COM_MAP()
  HRESULT ConvertFrameType(UINT plain, UINT* converted) override {
    *converted = plain + 0x100;
    return S_OK;
  }
};

// A host frame's switch that converts through its frame.
class FrameSwitch : public CPlatformSwitchRoot {
 public:
  using CPlatformSwitchRoot::CPlatformSwitchRoot;
  // The frame may be null, as it is until a test creates one; the base class then has nothing to
  // convert with and an untagged type gives 0.
  UINT ConvertPlatformSpecificFrameType(UINT frameType) override {
    return ConvertPlatformSpecificFrameTypeInternal(frameType, frame.Get());
  }
  ComPtr<FakeFrame> frame;
};

TEST(PlatformInfo, EachHostRouteFindsThePlatform) {
  ComPtr<FakePlatform> platformObject;
  ComPtr<FakeDesktop> desktop;
  ComPtr<FakeDebugServer> server;
  ComPtr<FakeComponent1> component1;
  ComPtr<FakeComponent2> component2;
  for (HRESULT hr : {platform::CreateInstance(&platformObject), platform::CreateInstance(&desktop),
                     platform::CreateInstance(&server), platform::CreateInstance(&component1),
                     platform::CreateInstance(&component2)})
    ASSERT_EQ(hr, S_OK);
  ASSERT_TRUE(platformObject && desktop && server && component1 && component2);
  // Links the chain from its end to its start. Both components share one server, so all four
  // routes reach the same platform object.
  desktop->platformObject = platformObject;
  server->desktop = desktop;
  component1->debugServer = server;
  component2->debugServer = server;

  struct Case {
    IUnknown* component;
    LONG type;
  };
  // Each route expects its own number, so a type left from the previous turn or a default cannot
  // pass for a successful lookup.
  for (const Case& c : {Case{desktop->GetUnknown(), 1}, Case{server->GetUnknown(), 2},
                        Case{component1->GetUnknown(), 3}, Case{component2->GetUnknown(), 4}}) {
    // Set before the info is built, so that a lookup made at construction already sees this turn's
    // number.
    platformObject->type = c.type;
    CZebPlatformInfo info(c.component);
    EXPECT_EQ(info.GetPlatformType(), c.type);
  }
  // Type 4: the info's Java test knows only the first generation.
  const CZebPlatformInfo info(component2->GetUnknown());
  // The last turn of the loop left the object at 4, which is PlatformEclipseJavaE4. The switch's
  // test of the same name accepts that type, so the two are not interchangeable.
  EXPECT_FALSE(info.IsEclipsJavaPlatform());

  // A component that answers none of the routes, or a route that ends early, keeps the type.
  CZebPlatformInfo none(platformObject->GetUnknown());
  // The platform object is passed as if it were the component: it exposes its own interface and
  // none of the routes.
  EXPECT_EQ(none.GetPlatformType(), PlatformStingrayMFC);
  none.SetInfo(nullptr);
  // Component 1 still answers, but its chain now stops before the server.
  component1->debugServer = nullptr;
  CZebPlatformInfo cut(component1->GetUnknown());
  EXPECT_EQ(cut.GetPlatformType(), PlatformStingrayMFC);
  // The copy starts with type 4 from the intact route. Looking again through the cut route must
  // leave that 4 in place, not reset it to PlatformStingrayMFC.
  CZebPlatformInfo copy = info;
  copy.SetInfo(component1->GetUnknown());
  EXPECT_EQ(copy.GetPlatformType(), PlatformEclipseJavaE4);
}

TEST(PlatformSwitch, KeysAndHelpFilesPerType) {
  struct Case {
    tagPlatformType type;
    const char* saveIndex;
    const char* mode;
    const char* placement;
    const char* help;  // null: SetPlatform refuses
  };
  // The two Eclipse types share their frame keys and help file and differ in the placement root.
  // PlatformAutomationServer uses the same "Unspec" keys as PlatformStingrayMFC.
  for (const Case& c : {
           Case{PlatformStingrayMFC, "UnspecFrameSaveIndex", "UnspecFrameMode", "UnspecPlacementRoot", nullptr},
           Case{PlatformWinformsNET, "NETFrameSaveIndex", "NETFrameMode", "NETPlacementRoot",
                "/opt/help/ZEBVisualPlatform.chm"},
           Case{PlatformEclipseJavaE3, "EclipseFrameSaveIndex", "EclipseFrameMode", "EclipsePlacementRoot",
                "/opt/help/ZEBEclipsePlatform.chm"},
           Case{PlatformAutomationServer, "UnspecFrameSaveIndex", "UnspecFrameMode", "UnspecPlacementRoot", nullptr},
           Case{PlatformEclipseJavaE4, "EclipseFrameSaveIndex", "EclipseFrameMode", "EclipseE4PlacementRoot",
                "/opt/help/ZEBEclipsePlatform.chm"},
       }) {
    FrameSwitch root;
    Win32Ext::CFilePath help("/opt/help/Korvan.hlp");
    // The result tells whether the type has a help file, not whether the type was taken: on false
    // the path stays as it was, yet the next check finds the new type set. On true the file name
    // changes and the directory stays.
    EXPECT_EQ(root.SetPlatform(c.type, help), c.help != nullptr) << c.type;
    EXPECT_STREQ(help.GetPath(), c.help ? c.help : "/opt/help/Korvan.hlp");
    EXPECT_EQ(root.GetPlatformType(), c.type);
    EXPECT_STREQ(root.GetFrameSaveIndexStgKey(), c.saveIndex);
    EXPECT_STREQ(root.GetFrameModeStgKey(), c.mode);
    EXPECT_STREQ(root.GetPlacementRootStgKey(), c.placement);
  }
  const FrameSwitch e4(PlatformEclipseJavaE4);
  EXPECT_TRUE(e4.IsEclipsJavaPlatform());
  EXPECT_FALSE(e4.IsEclipseJavaE3Platform());
  EXPECT_TRUE(FrameSwitch().IsWinformsNETPlatform());
}

TEST(PlatformSwitch, FrameTypeTags) {
  // The low 16 bits hold the frame type, here 5, and the bits above them the platform tag: 0x10000
  // for .NET and 0x20000 for Java.
  const UINT untagged = 0x0005, net = 0x10005, java = 0x20005;
  FrameSwitch root(PlatformStingrayMFC);
  ASSERT_EQ(platform::CreateInstance(&root.frame), S_OK);
  struct Case {
    tagPlatformType type;
    UINT untagged, net, java;
  };
  // PlatformStingrayMFC strips a tag, so 0x20005 gives 5. The .NET and Eclipse types send an
  // untagged 5 through the frame (0x105), keep their own tag and turn the other one into 0.
  // PlatformAutomationServer gives 0 throughout.
  for (const Case& c : {Case{PlatformStingrayMFC, 5, 5, 5}, Case{PlatformWinformsNET, 0x105, net, 0},
                        Case{PlatformEclipseJavaE3, 0x105, 0, java}, Case{PlatformEclipseJavaE4, 0x105, 0, java},
                        Case{PlatformAutomationServer, 0, 0, 0}}) {
    Win32Ext::CFilePath help;
    // The result is ignored because the type is set even where no help file exists.
    root.SetPlatform(c.type, help);
    EXPECT_EQ(root.ConvertPlatformSpecificFrameType(untagged), c.untagged) << c.type;
    EXPECT_EQ(root.ConvertPlatformSpecificFrameType(net), c.net) << c.type;
    EXPECT_EQ(root.ConvertPlatformSpecificFrameType(java), c.java) << c.type;
  }
  // Without the frame's conversion an untagged type gives 0.
  root.frame = nullptr;
  Win32Ext::CFilePath help;
  // Needed because the loop ended on PlatformAutomationServer, which gives 0 with a frame too and
  // would prove nothing here.
  root.SetPlatform(PlatformWinformsNET, help);
  EXPECT_EQ(root.ConvertPlatformSpecificFrameType(untagged), 0u);

  // A child: forms desktop and unchanged types until it is connected.
  CPlatformSwitchChild child;
  EXPECT_EQ(child.GetPlatformType(), PlatformWinformsNET);
  EXPECT_EQ(child.ConvertPlatformSpecificFrameType(java), java);
  // Moves the root away from the child's own default, so the checks after connecting show whose
  // type is answered.
  root.SetPlatform(PlatformStingrayMFC, help);
  child.ConnectToRoot(&root);
  EXPECT_EQ(child.GetPlatformType(), PlatformStingrayMFC);
  EXPECT_EQ(child.ConvertPlatformSpecificFrameType(java), 5u);
  EXPECT_STREQ(child.GetFrameModeStgKey(), "UnspecFrameMode");
}

}  // namespace
