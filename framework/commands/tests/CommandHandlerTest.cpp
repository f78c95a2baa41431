// Command handlers in their COM face, created by ProgID from a registered test library:
// status queries and execution through IOleCommandTarget, GUI insertion against the recording
// GUI frame, script resources published to the registry, and resource streams.
#include <gtest/gtest.h>

#include "framework/commands/ViewSrvScriptRegEntry.h"
#include "framework/commands/tests/CmdHandlerTestModule.h"
#include "interfaces/ZEBHost.h"
#include "platform/com/Com.h"
#include "platform/storage/Storage.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/HostGuiFakes.h"

using platform::ComPtr;
using platform::Variant;

namespace {

class CommandHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(registry_.Register(KRV_TEST_BIN_DIR "/CmdHandlerTestModule.so"), nullptr) << registry_.error;
    ASSERT_EQ(platform::CreateInstanceByProgId(kCmdTestHandlers, &item_), S_OK);
    ASSERT_EQ(item_->QueryInterface(IID_PPV_ARGS(&target_)), S_OK);
    ASSERT_EQ(platform::CreateInstance(&frame_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&server_), S_OK);
  }

  // Exec with the arguments as a VT_ARRAY|VT_VARIANT, one output element; a copy of the output
  // in result (the output array itself, with what the handler handed out, is cleared here).
  HRESULT Exec(ULONG id, std::vector<Variant> args, Variant* result = nullptr, const GUID* group = &CMDGROUP_CmdTest) {
    VARIANT in, out;
    VariantInit(&in);
    VariantInit(&out);
    if (!args.empty()) {
      in.vt = VT_ARRAY | VT_VARIANT;
      in.parray = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(args.size()));
      auto* elements = static_cast<VARIANT*>(in.parray->pvData);
      for (size_t i = 0; i < args.size(); ++i) VariantCopy(&elements[i], &args[i]);
    }
    out.vt = VT_ARRAY | VT_VARIANT;
    out.parray = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    const HRESULT hr = target_->Exec(group, id, 0, &in, &out);
    if (result) {
      Variant first(static_cast<VARIANT*>(out.parray->pvData)[0]);
      *result = first;
    }
    VariantClear(&in);
    VariantClear(&out);
    return hr;
  }

  // One command's flags after a query (cmdf preset), and the query's result.
  HRESULT Query(ULONG id, DWORD& flags, OLECMDTEXT* text = nullptr, const GUID* group = &CMDGROUP_CmdTest) {
    OLECMD cmd{id, flags};
    const HRESULT hr = target_->QueryStatus(group, 1, &cmd, text);
    flags = cmd.cmdf;
    return hr;
  }

  ComponentRegistry registry_;
  ComPtr<IZEBMenuItem> item_;
  ComPtr<IOleCommandTarget> target_;
  ComPtr<hostfakes::CRecordingGuiFrame> frame_;
  ComPtr<hostfakes::CFakeDebugServer> server_;
};

TEST_F(CommandHandler, ExecTriesTheEntriesOfAnIdInMapOrder) {
  Variant result;
  ASSERT_EQ(Exec(kCmdDuplicate, {Variant("take")}, &result), S_OK);
  EXPECT_EQ(result.ToUtf8(), "first");
  // The first entry declines: the second gets fresh lists over the same input.
  ASSERT_EQ(Exec(kCmdDuplicate, {Variant("decline")}, &result), S_OK);
  EXPECT_EQ(result.ToUtf8(), "second after decline");
  // The entry form receives its entry; the marker beside a script view server does not count.
  ASSERT_EQ(Exec(kCmdEntryForm, {}, &result), S_OK);
  EXPECT_EQ(result.ToInt32(), static_cast<int32_t>(kCmdEntryForm));
  ASSERT_EQ(Exec(kCmdMarkerScript, {}, &result), S_OK);
  EXPECT_EQ(result.ToUtf8(), "two lists");
  // A handler's error passes unchanged; unknown ids and other groups fail.
  EXPECT_EQ(Exec(kCmdPhaseTwo, {}), E_ACCESSDENIED);
  EXPECT_EQ(Exec(99, {}), E_FAIL);
  EXPECT_EQ(Exec(kCmdDuplicate, {Variant("take")}, nullptr, &GUID_NULL), E_FAIL);
  EXPECT_EQ(Exec(kCmdDuplicate, {Variant("take")}, nullptr, nullptr), E_FAIL);
  // A conversion that raises inside a handler ends at the face.
  EXPECT_EQ(Exec(kCmdConfigure, {Variant("not a number"), Variant("x")}), E_UNEXPECTED);

  GUID group{};
  ULONG first = 0;
  ASSERT_EQ(item_->GetFirstCommand(&group, &first), S_OK);
  EXPECT_EQ(group, CMDGROUP_CmdTest);
  EXPECT_EQ(first, static_cast<ULONG>(kCmdDuplicate));
  EXPECT_EQ(item_->GroupContainsCmd(&CMDGROUP_CmdTest, kCmdResource), S_OK);
  EXPECT_EQ(item_->GroupContainsCmd(&CMDGROUP_CmdTest, 99), E_INVALIDARG);
  EXPECT_EQ(item_->GroupContainsCmd(&GUID_NULL, kCmdResource), E_INVALIDARG);
}

TEST_F(CommandHandler, StatusOfCommands) {
  DWORD flags = 0;
  ASSERT_EQ(Query(kCmdDuplicate, flags), S_OK);
  EXPECT_EQ(flags, OLECMDF_SUPPORTED | OLECMDF_ENABLED);

  // Needs the connection: disabled without own server and with one that has no target state.
  flags = 0;
  ASSERT_EQ(Query(kCmdConnected, flags), S_OK);
  EXPECT_EQ(flags, OLECMDF_SUPPORTED);
  ASSERT_EQ(item_->SetOwnSrvUnk(static_cast<IGUIFrame*>(frame_.Get())), S_OK);
  flags = 0;
  ASSERT_EQ(Query(kCmdConnected, flags), S_OK);
  EXPECT_EQ(flags, OLECMDF_SUPPORTED);
  ASSERT_EQ(item_->SetOwnSrvUnk(static_cast<IZEBDebugServer*>(server_.Get())), S_OK);
  flags = 0;
  ASSERT_EQ(Query(kCmdConnected, flags), S_OK);
  EXPECT_EQ(flags, OLECMDF_SUPPORTED);
  server_->connected = TRUE;
  ASSERT_EQ(Query(kCmdConnected, flags), S_OK);
  EXPECT_EQ(flags, OLECMDF_SUPPORTED | OLECMDF_ENABLED);

  // Check states: 1 latched, 2 ninched, 3 neither.
  struct CheckCase {
    long check;
    DWORD flags;
  };
  for (const CheckCase& c : {CheckCase{1, OLECMDF_LATCHED}, CheckCase{2, OLECMDF_NINCHED}, CheckCase{3, 0}}) {
    ASSERT_EQ(Exec(kCmdConfigure, {Variant(static_cast<int32_t>(c.check)), Variant("Open the program file")}), S_OK);
    flags = OLECMDF_LATCHED | OLECMDF_NINCHED;
    ASSERT_EQ(Query(kCmdConnected, flags), S_OK);
    EXPECT_EQ(flags & (OLECMDF_LATCHED | OLECMDF_NINCHED), c.flags) << c.check;
  }

  // The text keeps its rightmost characters.
  struct {
    OLECMDTEXT head;
    OLECHAR more[15];
  } text{};
  text.head.cmdtextf = OLECMDTEXTF_NAME;
  text.head.cwBuf = 5;
  ASSERT_EQ(Query(kCmdConnected, flags, &text.head), S_OK);
  EXPECT_EQ(text.head.cwActual, 4u);
  const OLECHAR* chars = text.head.rgwz;
  EXPECT_EQ(std::u16string(chars, 4), u"file");

  // The first known command of several is answered; none known fails; other groups fail.
  OLECMD cmds[] = {{99, 0}, {kCmdDuplicate, 0}, {kCmdConnected, 0}};
  ASSERT_EQ(target_->QueryStatus(&CMDGROUP_CmdTest, 3, cmds, nullptr), S_OK);
  EXPECT_EQ(cmds[0].cmdf, 0u);
  EXPECT_EQ(cmds[1].cmdf, OLECMDF_SUPPORTED | OLECMDF_ENABLED);
  EXPECT_EQ(cmds[2].cmdf, 0u);
  flags = 0;
  EXPECT_EQ(Query(99, flags), E_FAIL);
  EXPECT_EQ(Query(kCmdDuplicate, flags, nullptr, &GUID_NULL), E_FAIL);
  EXPECT_EQ(target_->QueryStatus(&CMDGROUP_CmdTest, 1, nullptr, nullptr), E_POINTER);
}

TEST_F(CommandHandler, NullGroupAndEmptyMap) {
  ComPtr<IOleCommandTarget> nullGroup, empty;
  ASSERT_EQ(platform::CreateInstanceByProgId(kCmdTestNullGroup, &nullGroup), S_OK);
  ASSERT_EQ(platform::CreateInstanceByProgId(kCmdTestEmptyMap, &empty), S_OK);
  OLECMD cmd{1, 0};
  EXPECT_EQ(nullGroup->QueryStatus(nullptr, 1, &cmd, nullptr), S_OK);
  EXPECT_EQ(cmd.cmdf, OLECMDF_SUPPORTED | OLECMDF_ENABLED);
  EXPECT_EQ(nullGroup->QueryStatus(&GUID_NULL, 1, &cmd, nullptr), S_OK);
  EXPECT_EQ(nullGroup->QueryStatus(&CMDGROUP_CmdTest, 1, &cmd, nullptr), E_FAIL);
  EXPECT_EQ(nullGroup->Exec(nullptr, 1, 0, nullptr, nullptr), S_OK);

  cmd = {0, 0};
  EXPECT_EQ(empty->QueryStatus(&CMDGROUP_CmdTest, 1, &cmd, nullptr), E_FAIL);
  EXPECT_EQ(empty->Exec(&CMDGROUP_CmdTest, 0, 0, nullptr, nullptr), E_FAIL);
  ComPtr<IZEBMenuItem> emptyItem;
  ASSERT_EQ(empty->QueryInterface(IID_PPV_ARGS(&emptyItem)), S_OK);
  GUID group{};
  ULONG first = 0;
  EXPECT_EQ(emptyItem->GetFirstCommand(&group, &first), E_FAIL);
}

TEST_F(CommandHandler, InsertionPhasesAndRemoval) {
  IUnknown* owner = static_cast<IZEBDebugServer*>(server_.Get());
  ComPtr<IStream> storage;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &storage), S_OK);  // any object serves as the GUI storage
  ASSERT_EQ(item_->SetOwnSrvUnk(owner), S_OK);
  EXPECT_EQ(item_->PostAddGUIItems(tagGUIInitOrderEntry(1)), E_FAIL);  // no frame yet
  ASSERT_EQ(item_->AddGUIItems(static_cast<IGUIFrame*>(frame_.Get()), storage.Get()), S_OK);

  // Phase 0: entry 0 (one call for equal categories), entry 2 (menu only, then its separator with
  // local id 0). The recently-used file command belongs to a view item: without one the handler
  // announces none.
  const auto& calls = frame_->calls;
  ASSERT_EQ(calls.size(), 5u);
  const ULONG local0 = calls[0].localId;
  EXPECT_NE(local0, 0u);
  EXPECT_EQ(calls[0].op, "RegisterCommandItem");
  EXPECT_EQ(calls[0].commandId, static_cast<ULONG>(kCmdDuplicate));
  EXPECT_EQ(calls[0].owner, owner);
  EXPECT_EQ(calls[0].group, CMDGROUP_CmdTest);
  EXPECT_EQ(calls[1].op, "InsertMenuAndToolbarItem");
  EXPECT_EQ(calls[1].localId, local0);
  EXPECT_EQ(calls[1].category, 3);
  EXPECT_EQ(calls[1].stringId, 100);
  EXPECT_EQ(calls[2].op, "RegisterCommandItem");
  EXPECT_EQ(calls[2].localId, local0 + 2);
  EXPECT_EQ(calls[3].op, "InsertMenuItem");
  EXPECT_EQ(calls[3].category, 6);
  EXPECT_EQ(calls[4].op, "InsertMenuItem");  // the separator
  EXPECT_EQ(calls[4].localId, 0u);
  EXPECT_EQ(calls[4].category, 6);
  EXPECT_EQ(calls[4].stringId, 0);

  // Phase 1: menu, then toolbar; phase 2: the menu of entry 6.
  frame_->calls.clear();
  ASSERT_EQ(item_->PostAddGUIItems(tagGUIInitOrderEntry(1)), S_OK);
  ASSERT_EQ(frame_->calls.size(), 3u);
  EXPECT_EQ(frame_->calls[0].localId, local0 + 5);
  EXPECT_EQ(frame_->calls[1].op, "InsertMenuItem");
  EXPECT_EQ(frame_->calls[1].category, 2);
  EXPECT_EQ(frame_->calls[2].op, "InsertToolbarItem");
  EXPECT_EQ(frame_->calls[2].category, 5);
  ASSERT_EQ(item_->PostAddGUIItems(tagGUIInitOrderEntry(2)), S_OK);
  EXPECT_EQ(item_->PostAddGUIItems(tagGUIInitOrderEntry(0)), E_FAIL);

  // Removing phases 2 and up keeps orders 0 and 1.
  frame_->calls.clear();
  ASSERT_EQ(item_->PreRemoveGUIItems(tagGUIInitOrderEntry(2)), S_OK);
  ASSERT_EQ(frame_->calls.size(), 1u);
  EXPECT_EQ(frame_->calls[0], (hostfakes::GuiCall{"RemoveCommandItem", local0 + 6}));
  EXPECT_EQ(item_->PreRemoveGUIItems(tagGUIInitOrderEntry(0)), E_FAIL);

  // Everything else goes.
  frame_->calls.clear();
  ASSERT_EQ(item_->RemoveGUIItems(), S_OK);
  std::vector<ULONG> removed;
  for (const auto& c : frame_->Of("RemoveCommandItem")) removed.push_back(c.localId);
  EXPECT_EQ(removed, (std::vector<ULONG>{local0, local0 + 2, local0 + 5}));
  EXPECT_TRUE(frame_->Of("SetMRUFileCommand").empty());
  EXPECT_EQ(item_->RemoveGUIItems(), E_FAIL);  // the frame is forgotten
}

TEST_F(CommandHandler, FailedRegistrationsAndFramesWithoutTheInterface) {
  // A frame object without IGUIFrame: nothing happens.
  EXPECT_EQ(item_->AddGUIItems(static_cast<IZEBDebugServer*>(server_.Get()), nullptr), E_FAIL);
  // A registration the frame refuses leaves the entry without items and out of the removal.
  frame_->registerResult = E_FAIL;
  ASSERT_EQ(item_->AddGUIItems(static_cast<IGUIFrame*>(frame_.Get()), nullptr), S_OK);
  EXPECT_TRUE(frame_->Of("InsertMenuAndToolbarItem").empty());
  EXPECT_TRUE(frame_->Of("InsertMenuItem").empty());
  ASSERT_EQ(item_->RemoveGUIItems(), S_OK);
  EXPECT_TRUE(frame_->Of("RemoveCommandItem").empty());
}

TEST_F(CommandHandler, ScriptResourcesArePublishedPerUser) {
  ASSERT_EQ(item_->AddGUIItems(static_cast<IGUIFrame*>(frame_.Get()), nullptr), S_OK);
  CViewSrvScriptRegEntry script("CmdTestView");
  ASSERT_TRUE(script.IsOpen());
  UINT id = 0;
  GUID group{};
  std::string description;
  ASSERT_TRUE(script.GetScriptResourcePath(id, group, description, "DefaultHtml"));
  EXPECT_EQ(id, static_cast<UINT>(kCmdScriptHtml));
  EXPECT_EQ(group, CMDGROUP_CmdTest);
  EXPECT_EQ(description, "101,HTML");
  ASSERT_TRUE(script.GetScriptResourcePath(id, group, description, "DefaultData"));
  EXPECT_EQ(id, static_cast<UINT>(kCmdScriptData));
  EXPECT_EQ(description, "102,10");
  std::string raw;
  ASSERT_TRUE(script.GetScriptValue(raw, "DefaultHtml"));
  EXPECT_EQ(raw, "zeb:" + platform::GuidToString(CMDGROUP_CmdTest) + "\\13\\101,HTML");
}

TEST(ViewSrvScriptRegEntry, ScriptResourcePaths) {
  ComponentRegistry registry;
  CViewSrvScriptRegEntry script(nullptr);  // "StdZEBResource"
  ASSERT_TRUE(script.IsOpen());
  const GUID group = CMDGROUP_CmdTest;
  ASSERT_TRUE(script.SetScriptResourcePath(12, group, "a description, with \\ inside", "Value"));
  UINT id = 0;
  GUID read{};
  std::string description;
  ASSERT_TRUE(script.GetScriptResourcePath(id, read, description, "Value"));
  EXPECT_EQ(id, 12u);
  EXPECT_EQ(read, group);
  EXPECT_EQ(description, "a description, with \\ inside");

  const std::string braced = platform::GuidToString(group);
  const std::string unbraced = braced.substr(0, braced.size() - 1);
  for (const std::string& bad : {"ZEB:" + braced + "\\12\\text", "zeb:" + unbraced + "\\12\\text",
                                 "zeb:" + braced + "\\12", "zeb:" + braced + "\\x\\text", std::string("zeb:{}\\1\\t")}) {
    ASSERT_TRUE(script.SetScriptValue(bad.c_str(), "Bad"));
    EXPECT_FALSE(script.GetScriptResourcePath(id, read, description, "Bad")) << bad;
  }
  EXPECT_FALSE(script.GetScriptResourcePath(id, read, description, "Missing"));
}

TEST_F(CommandHandler, ResourceStreamsOfTheComponentsResources) {
  // The stream travels as the output's interface; read it back.
  auto streamText = [&](std::vector<Variant> args, HRESULT* hr) {
    Variant result;
    *hr = Exec(kCmdResource, std::move(args), &result);
    if (FAILED(*hr) || result.vt != VT_UNKNOWN || !result.punkVal) return std::string();
    ComPtr<IStream> stream;
    EXPECT_EQ(result.punkVal->QueryInterface(IID_PPV_ARGS(&stream)), S_OK);
    char buffer[64] = {};
    ULONG read = 0;
    stream->Read(buffer, sizeof buffer, &read);
    return std::string(buffer, read);
  };
  HRESULT hr;
  EXPECT_EQ(streamText({Variant("101,HTML")}, &hr), "<html><body>page</body></html>\n");
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(streamText({Variant("ABC,10")}, &hr), "ABC-bytes");
  EXPECT_EQ(streamText({Variant(static_cast<uint32_t>(101)), Variant("HTML")}, &hr),
            "<html><body>page</body></html>\n");
  EXPECT_EQ(streamText({Variant("ABC"), Variant(static_cast<uint32_t>(10))}, &hr), "ABC-bytes");

  struct Bad {
    std::vector<Variant> args;
  };
  const Bad bad[] = {
      {{Variant("ABC10")}},                                              // no comma
      {{Variant("ABC,23")}},                                             // no such resource
      {{Variant(static_cast<int32_t>(101)), Variant("HTML")}},           // a name of another type
      {{Variant("a"), Variant("b"), Variant("c")}},                      // three arguments
      {{}},                                                              // none
  };
  for (const auto& b : bad) {
    streamText(b.args, &hr);
    EXPECT_EQ(hr, E_INVALIDARG);
  }
}

}  // namespace
