// The GUI object "ZEB.GUIObject.4.5" through the utilities root object: the view-server values
// and their validity, accelerators as text, texts from string resources, storage nodes, the
// owner, filling from a view-server registration and the exchange with GUI items.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "components/utils/Utilities.h"
#include "components/utils/tests/UtilitiesFixture.h"
#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "framework/commands/StgGUIItem.h"
#include "interfaces/ZEBGUIObject.h"
#include "platform/resources/Resources.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace {

using platform::Bstr;
using platform::ComPtr;

// The built module whose string, bitmap and accelerator resources the tests below read.
const std::string kModule = KRV_TEST_BIN_DIR "/GUIItemResModule.so";

// A failed getter gives its code in angle brackets, so an error cannot pass for an empty or
// expected text. The cast prints the code as an unsigned number.
std::string Text(IZEBGUIObject* gui, HRESULT (IZEBGUIObject::*get)(BSTR*)) {
  Bstr text;
  const HRESULT hr = (gui->*get)(&text);
  return SUCCEEDED(hr) ? text.Utf8() : "<" + std::to_string(static_cast<uint32_t>(hr)) + ">";
}

class GUIObjTest : public UtilitiesFixture {
 protected:
  void SetUp() override {
    // The view-server registrations, written before the utility component registers itself.
    std::string text = ReadAll(KRV_SOURCE_DIR "/framework/commands/tests/data/viewservers.reg");
    ASSERT_FALSE(text.empty());
    // Puts the module's path in place of each "%MODULE%", 8 characters long. The loop ends once
    // the token is no longer found, so the path itself must not contain it.
    for (size_t at; (at = text.find("%MODULE%")) != std::string::npos;) text.replace(at, 8, kModule);
    registry_.Folder().Write("machine.reg", text);
    UtilitiesFixture::SetUp();
    gui_ = Create<IZEBGUIObject>("ZEB.GUIObject.4.5");
    ASSERT_TRUE(gui_);
  }
  ComPtr<IZEBGUIObject> gui_;
  TempDir files_;
};

TEST_F(GUIObjTest, ViewServerValuesNeedTheInformationFlag) {
  LONG value = 7;
  ULONG index = 0;
  GUID clsid{};
  Bstr text;
  BOOL valid = TRUE;
  EXPECT_EQ(gui_->GetViewSrvInfoValid(&valid), S_OK);
  EXPECT_FALSE(valid);
  // Until the flag is set, each of these getters refuses instead of giving a start value.
  EXPECT_EQ(gui_->GetMultiInst(&value), E_INVALIDARG);
  EXPECT_EQ(gui_->GetOpenDirect(&value), E_INVALIDARG);
  EXPECT_EQ(gui_->GetServerKind(&value), E_INVALIDARG);
  EXPECT_EQ(gui_->GetPreferedFrame(&value), E_INVALIDARG);
  EXPECT_EQ(gui_->GetIcon(&index, &text), E_INVALIDARG);
  EXPECT_EQ(gui_->GetServerCLSID(&clsid), E_INVALIDARG);
  for (auto get : {&IZEBGUIObject::GetServerKey, &IZEBGUIObject::GetUserType, &IZEBGUIObject::GetToolFrameViewServer,
                   &IZEBGUIObject::GetToolFrameName})
    EXPECT_EQ((gui_.Get()->*get)(&text), E_INVALIDARG);
  // A null pointer is reported as such even while the flag is off, so that check comes first.
  EXPECT_EQ(gui_->GetMultiInst(nullptr), E_POINTER);
  EXPECT_EQ(gui_->GetIcon(&index, nullptr), E_POINTER);

  // Setting one view-server value turns the flag on for the whole group. The others can then be
  // read with their start values: an empty key and icon index 0xFFFFFFFF.
  ASSERT_EQ(gui_->SetMultiInst(0), S_OK);
  EXPECT_EQ(gui_->GetMultiInst(&value), S_OK);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(Text(gui_.Get(), &IZEBGUIObject::GetServerKey), "");
  EXPECT_EQ(gui_->GetIcon(&index, &text), S_OK);
  EXPECT_EQ(index, 0xFFFFFFFFu);
  // Clearing the flag makes the values unreadable again, including the one just set.
  ASSERT_EQ(gui_->SetViewSrvInfoValid(FALSE), S_OK);
  EXPECT_EQ(gui_->GetMultiInst(&value), E_INVALIDARG);
}

TEST_F(GUIObjTest, EntriesAndAccelerators) {
  // A menu entry counts only while it is available and enabled.
  ASSERT_EQ(gui_->SetMenuString(Bstr("&Run").Get()), S_OK);
  ASSERT_EQ(gui_->SetMenuCat(3), S_OK);
  BOOL valid = FALSE;
  EXPECT_EQ(gui_->IsValidMenuEntry(&valid), S_OK);
  EXPECT_TRUE(valid);
  // Each of the two flags is switched off by itself, with the other on, to show that either is
  // enough to make the entry invalid.
  gui_->SetMenuEntryEnabled(FALSE);
  gui_->IsValidMenuEntry(&valid);
  EXPECT_FALSE(valid);
  gui_->SetMenuEntryEnabled(TRUE);
  gui_->SetMenuEntryAvailable(FALSE);
  gui_->IsValidMenuEntry(&valid);
  EXPECT_FALSE(valid);
  gui_->IsValidTBEntry(&valid);
  EXPECT_FALSE(valid) << "no bitmap";

  Bstr text;
  EXPECT_EQ(gui_->GetAcceleratorString(&text), E_INVALIDARG);
  // The parts may come in another order and case; reading gives one fixed form, with Ctrl before
  // Shift.
  for (const char* typed : {"Ctrl+Shift+F5", "ctrl+shift+f5", "SHIFT+CTRL+F5"}) {
    ASSERT_EQ(gui_->SetAcceleratorString(Bstr(typed).Get()), S_OK) << typed;
    EXPECT_EQ(Text(gui_.Get(), &IZEBGUIObject::GetAcceleratorString), "Ctrl+Shift+F5") << typed;
  }
  tagZEBACCEL accel{};
  ASSERT_EQ(gui_->GetAccel(&accel), S_OK);
  // The text turns into the virtual-key flag plus one flag per modifier, with 0x74 as the virtual
  // key of F5.
  EXPECT_EQ(accel.fVirt, FVIRTKEY | FCONTROL | FSHIFT);
  EXPECT_EQ(accel.key, 0x74);
  // A key part that names no key leaves no accelerator.
  EXPECT_EQ(gui_->SetAcceleratorString(Bstr("Ctrl+Foo").Get()), E_INVALIDARG);
  // The earlier Ctrl+Shift+F5 is gone too: a refused text clears the accelerator instead of
  // keeping the old one.
  gui_->IsValidAccel(&valid);
  EXPECT_FALSE(valid);
  EXPECT_EQ(gui_->GetAccel(&accel), E_INVALIDARG);
  // The members are flags, key and command. Key 27 is Escape, and without modifiers the text is
  // the bare key name.
  ASSERT_EQ(gui_->SetAccel(tagZEBACCEL{FVIRTKEY, 27, 9}), S_OK);
  EXPECT_EQ(Text(gui_.Get(), &IZEBGUIObject::GetAcceleratorString), "Esc");

  // Bitmaps as base64 text.
  EXPECT_EQ(gui_->GetBitmapBase64(&text), E_OUTOFMEMORY);
  EXPECT_EQ(gui_->SetBitmapBase64(Bstr("not an image").Get()), E_OUTOFMEMORY);

  ASSERT_EQ(gui_->SetTitle(Bstr("Trace").Get()), S_OK);
  ASSERT_EQ(gui_->SetTooltipString(Bstr("kept").Get()), S_OK);
  // Fills just what is missing: the tooltip stays, while the empty message is built from the
  // title.
  ASSERT_EQ(gui_->AutoCompleteGUIEntry(), S_OK);
  EXPECT_EQ(Text(gui_.Get(), &IZEBGUIObject::GetTooltipString), "kept");
  EXPECT_EQ(Text(gui_.Get(), &IZEBGUIObject::GetMessageString), "Execute macro Trace");
}

TEST_F(GUIObjTest, TextsBitmapAndAcceleratorFromResources) {
  // Loaded as a data file, which gives access to the resources without running the module's code.
  HMODULE module = LoadLibraryEx(kModule.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  // Two parts: menu and status-bar text; the tooltip stays.
  ASSERT_EQ(gui_->SetTooltipString(Bstr("tip before").Get()), S_OK);
  // The same id is used for the string, the accelerator table and the bitmap. 301 has a string but
  // no table, so the accelerator stays unset.
  ASSERT_EQ(gui_->LoadFromResource(301, module), S_OK);
  EXPECT_EQ(Text(gui_.Get(), &IZEBGUIObject::GetMenuString), "Two parts");
  EXPECT_EQ(Text(gui_.Get(), &IZEBGUIObject::GetMessageString), "Status only");
  EXPECT_EQ(Text(gui_.Get(), &IZEBGUIObject::GetTooltipString), "tip before");
  BOOL valid = TRUE;
  gui_->IsValidAccel(&valid);
  EXPECT_FALSE(valid) << "no table 301";

  // Three parts, the accelerator table's first entry and the bitmap of the same id.
  ASSERT_EQ(gui_->LoadFromResource(300, module), S_OK);
  EXPECT_EQ(Text(gui_.Get(), &IZEBGUIObject::GetMenuString), "&Trace view");
  EXPECT_EQ(Text(gui_.Get(), &IZEBGUIObject::GetMessageString), "Shows the trace");
  EXPECT_EQ(Text(gui_.Get(), &IZEBGUIObject::GetTooltipString), "Trace");
  EXPECT_EQ(Text(gui_.Get(), &IZEBGUIObject::GetAcceleratorString), "Ctrl+Shift+F5");
  Bstr base64;
  EXPECT_EQ(gui_->GetBitmapBase64(&base64), S_OK);
  EXPECT_FALSE(base64.Empty());
  // The module can go now, as the object keeps its own copy of the texts: the menu text is read
  // once more below.
  FreeLibrary(module);

  // Nothing of that id: texts and accelerator stay, still S_OK.
  ASSERT_EQ(gui_->LoadFromResource(999, nullptr), S_OK);
  EXPECT_EQ(Text(gui_.Get(), &IZEBGUIObject::GetMenuString), "&Trace view");
}

TEST_F(GUIObjTest, StorageNodes) {
  CZEBLegacyStorageWrapper file;
  ASSERT_TRUE(file.CreateOrOpenStorageFile(files_.File("items.stg").c_str(), TRUE, FALSE, ZEBStorageStruct));
  EXPECT_EQ(gui_->ReadFromStorage(nullptr), E_POINTER);
  EXPECT_EQ(gui_->WriteToStorage(nullptr), E_POINTER);

  // Nothing to write: E_FAIL and no view-server entries.
  CZEBLegacyStorageWrapper empty;
  ASSERT_TRUE(empty.Open("Empty", file, FALSE));
  EXPECT_EQ(gui_->WriteToStorage(empty.GetUnknown()), E_FAIL);
  // The check for something to write comes before the first entry, so a failed write leaves the
  // node without this flag.
  EXPECT_FALSE(empty.ExistEntry("MultiInstanceFlag"));

  // A menu text with a category gives the object something to write; the view-server values after
  // it also turn on its information flag.
  gui_->SetMenuString(Bstr("&Run").Get());
  gui_->SetMenuCat(2);
  gui_->SetMultiInst(1);
  gui_->SetPreferedFrame(3);
  CZEBLegacyStorageWrapper node;
  ASSERT_TRUE(node.Open("Run", file, FALSE));
  ASSERT_EQ(gui_->WriteToStorage(node.GetUnknown()), S_OK);
  auto back = Create<IZEBGUIObject>("ZEB.GUIObject.4.5");
  // Read into a fresh object, so each value found below must come from the node.
  ASSERT_EQ(back->ReadFromStorage(node.GetUnknown()), S_OK);
  EXPECT_EQ(Text(back.Get(), &IZEBGUIObject::GetMenuString), "&Run");
  LONG value = 0;
  EXPECT_EQ(back->GetMultiInst(&value), E_INVALIDARG) << "reading leaves the information flag";
  // With the flag switched on by hand, the values read from the node become visible.
  back->SetViewSrvInfoValid(TRUE);
  back->GetMultiInst(&value);
  EXPECT_EQ(value, 1);
  back->GetPreferedFrame(&value);
  EXPECT_EQ(value, 3);

  // A node with only "DebugFlag" holds no item: its "MultiInstanceFlag" is not read.
  CZEBLegacyStorageWrapper debug;
  ASSERT_TRUE(debug.Open("Debug", file, FALSE));
  ASSERT_TRUE(debug.WriteFlag("DebugFlag", TRUE));
  ASSERT_TRUE(debug.WriteFlag("MultiInstanceFlag", TRUE));
  auto other = Create<IZEBGUIObject>("ZEB.GUIObject.4.5");
  // Sets 0 against the node's TRUE and turns the flag on, so the value can be read after the
  // failed call.
  other->SetMultiInst(0);
  EXPECT_EQ(other->ReadFromStorage(debug.GetUnknown()), E_FAIL);
  other->GetMultiInst(&value);
  EXPECT_EQ(value, 0);
}

TEST_F(GUIObjTest, OwnerIsHeld) {
  // Another GUI object serves as owner, since the owner is handled as a plain IUnknown.
  auto owner = Create<IUnknown>("ZEB.GUIObject.4.5");
  ASSERT_EQ(gui_->SetOwner(owner.Get()), S_OK);
  // AddRef returns the new count, so one less is the count before this probe; the Release after it
  // restores the balance.
  const ULONG held = owner->AddRef() - 1;
  owner->Release();
  EXPECT_EQ(held, 2u) << "ours and the object's";
  ComPtr<IUnknown> got;
  ASSERT_EQ(gui_->GetOwner(&got), S_OK);
  EXPECT_EQ(got.Get(), owner.Get());
  // Drops the reference GetOwner handed out, which would otherwise be counted in the check below.
  got.Reset();
  ASSERT_EQ(gui_->SetOwner(nullptr), S_OK);
  EXPECT_EQ(owner->AddRef() - 1, 1u);
  owner->Release();
  ASSERT_EQ(gui_->GetOwner(&got), S_OK);
  // Having no owner is not an error: the call succeeds and gives null.
  EXPECT_EQ(got.Get(), nullptr);
  EXPECT_EQ(gui_->GetOwner(nullptr), E_POINTER);
}

TEST_F(GUIObjTest, FilledFromTheViewServerRegistration) {
  // The variable is cleared for this test, so finding it set afterwards would mean the module's
  // code had run.
  ScopedEnv ran("KRV_GUIITEM_MODULE_RAN", nullptr);
  ASSERT_EQ(gui_->InitFromViewSrvRegistry(Bstr("TraceView").Get()), S_OK);
  EXPECT_EQ(getenv("KRV_GUIITEM_MODULE_RAN"), nullptr) << "the registered module's code ran";
  // RTLD_NOLOAD loads nothing and only reports a library already in the process, so null shows
  // that the module was not left loaded.
  EXPECT_EQ(dlopen(kModule.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  EXPECT_EQ(Text(gui_.Get(), &IZEBGUIObject::GetMenuString), "&Trace");
  EXPECT_EQ(Text(gui_.Get(), &IZEBGUIObject::GetTooltipString), "Trace tip");
  EXPECT_EQ(Text(gui_.Get(), &IZEBGUIObject::GetMessageString), "Shows the trace");
  EXPECT_EQ(Text(gui_.Get(), &IZEBGUIObject::GetServerKey), "TraceView");
  EXPECT_EQ(Text(gui_.Get(), &IZEBGUIObject::GetUserType), "Trace view");
  EXPECT_EQ(Text(gui_.Get(), &IZEBGUIObject::GetToolFrameViewServer), "TraceVS");
  EXPECT_EQ(Text(gui_.Get(), &IZEBGUIObject::GetToolFrameName), "Trace");
  EXPECT_EQ(Text(gui_.Get(), &IZEBGUIObject::GetAcceleratorString), "Ctrl+Shift+F5");
  ULONG cat = 0;
  gui_->GetMenuCat(&cat);
  EXPECT_EQ(cat, 4u);
  gui_->GetToolbarCat(&cat);
  EXPECT_EQ(cat, 6u);
  BOOL valid = FALSE;
  gui_->IsValidTBEntry(&valid);
  EXPECT_TRUE(valid) << "the bitmap came from the module";
  LONG value = 0;
  ASSERT_EQ(gui_->GetServerKind(&value), S_OK);
  EXPECT_EQ(value, 1);
  gui_->GetMultiInst(&value);
  EXPECT_EQ(value, 1);
  ULONG icon = 0;
  Bstr path;
  ASSERT_EQ(gui_->GetIcon(&icon, &path), S_OK);
  // The registered index is negative, which on Windows means a resource id, not a position. It
  // arrives unchanged in the unsigned type.
  EXPECT_EQ(icon, static_cast<ULONG>(-101));
  EXPECT_EQ(path.Utf8(), kModule);
  GUID clsid{};
  ASSERT_EQ(gui_->GetServerCLSID(&clsid), S_OK);
  EXPECT_EQ(platform::GuidToString(clsid), "{6A1E0C11-2B3D-4C5E-8F70-91A2B3C4D5E1}");

  auto missing = Create<IZEBGUIObject>("ZEB.GUIObject.4.5");
  // A name that is not registered fails, and so does "DocView".
  EXPECT_EQ(missing->InitFromViewSrvRegistry(Bstr("Unknown").Get()), E_FAIL);
  EXPECT_EQ(missing->InitFromViewSrvRegistry(Bstr("DocView").Get()), E_FAIL);
}

TEST_F(GUIObjTest, ExchangeWithGUIItems) {
  CStgGUIItemBase item("Trace");
  item.SetMenuString("&Trace");
  item.SetMenuCat(4);
  item.SetToolbarCat(6);  // no bitmap: no toolbar entry
  item.SetMessageString("Shows it");
  item.SetScriptItem(TRUE);
  // Alt with key 0x71, the virtual key of F2; 5 is the command, followed through the round trip
  // below.
  item.SetAccel(ACCEL{FVIRTKEY | FALT, 0x71, 5});
  // The direction is from the item into the GUI object, as the checks that follow show;
  // WriteGUIEntry goes the other way.
  ASSERT_TRUE(item.ReadGUIEntry(static_cast<IUnknown*>(gui_.Get())));
  EXPECT_EQ(Text(gui_.Get(), &IZEBGUIObject::GetTitle), "Trace");
  EXPECT_EQ(Text(gui_.Get(), &IZEBGUIObject::GetAcceleratorString), "Alt+F2");
  BOOL on = FALSE;
  gui_->GetMenuEntryEnabled(&on);
  EXPECT_TRUE(on);
  gui_->GetToolbarEntryEnabled(&on);
  // An entry's enabled state is derived from the item: without a bitmap the toolbar entry is off,
  // even though it has category 6.
  EXPECT_FALSE(on);
  gui_->IsScriptItem(&on);
  EXPECT_TRUE(on);

  // Back into an item: the disabled toolbar entry has no category.
  CStgGUIItemBase back;
  ASSERT_TRUE(back.WriteGUIEntry(static_cast<IUnknown*>(gui_.Get())));
  EXPECT_EQ(back.GetTitle(), "Trace");
  EXPECT_EQ(back.GetMenuStringA(), "&Trace");
  EXPECT_EQ(back.GetMessageString(), "Shows it");
  EXPECT_EQ(back.GetMenuCat(), 4u);
  // The category 6 given at the start does not come back, because the toolbar entry was disabled
  // on the way.
  EXPECT_EQ(back.GetToolbarCat(), CStgGUIItemBase::kNoCategory);
  EXPECT_TRUE(back.IsScriptItem());
  ACCEL accel{};
  ASSERT_TRUE(back.GetAccel(accel));
  // The accelerator's text form shows no command, but the exchange carries it along.
  EXPECT_EQ(accel.cmd, 5);

  // An object without the interface.
  auto log = Create<IUnknown>("ZEB.LogList");
  EXPECT_FALSE(back.ReadGUIEntry(log.Get()));
  EXPECT_FALSE(back.WriteGUIEntry(log.Get()));
  EXPECT_FALSE(back.WriteGUIEntry(static_cast<IUnknown*>(nullptr)));
}

// An outer object aggregates the GUI object: the inner interface answers for the outer one.
TEST_F(GUIObjTest, Aggregated) {
  const krvutils::UtilityClass* row = nullptr;
  // Looks up the class's own create function, which accepts an outer object; the Create helper
  // used elsewhere takes just a ProgID.
  for (const auto& r : krvutils::UtilityClasses())
    if (std::string(r.progId) == "ZEB.GUIObject.4.5") row = &r;
  ASSERT_NE(row, nullptr);
  auto outer = Create<IUnknown>("ZEB.LogList");
  ComPtr<IUnknown> inner;
  // COM lets an aggregated object be created only by asking for IUnknown. This inner pointer is
  // the one that answers for the object itself.
  ASSERT_EQ(row->create(outer.Get(), IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
  ComPtr<IZEBGUIObject> gui;
  ASSERT_EQ(inner->QueryInterface(IID_PPV_ARGS(&gui)), S_OK);
  ComPtr<IUnknown> identity;
  // Interfaces of the inner object pass QueryInterface on to the outer one, so a client sees a
  // single identity. Without that, comparing IUnknown pointers would show two objects.
  ASSERT_EQ(gui->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(identity.Get(), outer.Get());
}

}  // namespace
