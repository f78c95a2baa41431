// The peripheral suspend configuration: its items and their handling rules, loading and saving
// under a storage key (with the old "Enable" flag converted), and the automation interfaces with
// the owner's handler called under the configuration's lock.
#include "targintf/common/SuspendCfg.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "components/utils/tests/HandlerFixture.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "tests/support/TempDir.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

namespace {

// Records the handler calls and whether another thread could take the configuration's lock
// meanwhile.
class CRecordingSuspendHandler : public CSuspendHandler {
 public:
  BOOL CanApply(CoSuspendCfg& cfg) override { return Record("CanApply", cfg); }
  BOOL Apply(CoSuspendCfg& cfg) override { return Record("Apply", cfg); }

  // The probe needs a thread of its own: the calling thread may already hold the mutex, and a
  // try_lock there would prove nothing about other threads. The join comes before free is read, so
  // the flag is settled and needs no atomic.
  BOOL Record(const char* what, CoSuspendCfg& cfg) {
    bool free = false;
    std::thread probe([&] {
      free = cfg.ObjectMutex().try_lock();
      // Unlocked at once and on the probe thread, since a mutex must be released by the thread
      // that took it.
      if (free) cfg.ObjectMutex().unlock();
    });
    probe.join();
    calls.push_back(std::string(what) + (free ? " unlocked" : " locked"));
    // The call is recorded before the throw, so a call that raises still appears in the list.
    if (raise) throw std::runtime_error("target gone");
    return answer;
  }

  std::vector<std::string> calls;
  BOOL answer = TRUE;
  bool raise = false;
};

// Gives each test a fresh configuration tied to owner_ and an ini file in a temporary directory,
// with key_ open on its "Suspend" section. The tests write raw values through key_ and let the
// configuration load them, or save and then read the file back.
class SuspendCfgTest : public HandlerFixture {
 protected:
  void SetUp() override {
    HandlerFixture::SetUp();
    ASSERT_TRUE(CoSuspendCfg::CreateSuspendCfg(&cfg_));
    ASSERT_TRUE(cfg_->Init(&owner_, 7000));
    path_ = files_.Path() + "/workspace.ini";
    ASSERT_EQ(OpenIni(), S_OK);
    ASSERT_TRUE(root_.OpenKey("Suspend", TRUE, key_));
  }
  void TearDown() override {
    // The pointer is null when SetUp failed at creation. Clear comes before Release, so the
    // configuration has dropped its handler and items even if something else still holds a
    // reference.
    if (cfg_) {
      cfg_->Clear();
      static_cast<DIZEBSuspendCfg*>(cfg_)->Release();
    }
  }
  HRESULT OpenIni() { return handler_->OpenFile(ZEBStorageIni, Bstr(path_).Get(), 1, 0, root_); }
  // The "Suspend" section as configparser reads it: "name=value" lines in file order.
  std::string Section() {
    // The storage is saved first because python reads the file and knows nothing of values still
    // held in root_.
    root_.Save();
    // The texts in brackets cannot equal an expected section, so a comparison fails and shows the
    // reason in its message.
    if (access("/usr/bin/python3", X_OK) != 0) return "(no python3)";
    const std::string out = files_.Path() + "/parsed.txt";
    // Setting optionxform to str keeps the case of the names, which configparser would otherwise
    // turn to lower case. The line breaks are real ones inside the quoted script, since a for
    // statement cannot follow a semicolon. The paths stand in single quotes and so must not
    // contain one.
    const std::string command =
        "/usr/bin/python3 -c 'import configparser,sys\nc=configparser.RawConfigParser()\nc.optionxform=str\n"
        "c.read(sys.argv[1])\nfor k,v in c[\"Suspend\"].items(): print(k+\"=\"+v)' '" +
        path_ + "' > '" + out + "'";
    if (std::system(command.c_str()) != 0) return "(failed)";
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  CRecordingSuspendHandler owner_;
  CoSuspendCfg* cfg_ = nullptr;
  TempDir files_;
  std::string path_;
  CZEBStorageWrapper root_, key_;
};

TEST_F(SuspendCfgTest, LoadingTurnsStoredValuesIntoHandlings) {
  // The stored number is judged by its sign as a LONG: 5 gives 1, 0 stays 0, and 0x80000001 is
  // negative and gives -1. The exception is 0x80000000, which gives 1 although it is negative too.
  // A name without a stored value ends at -1, and a locked item ignores what is stored.
  const struct {
    const char* name;
    bool stored;
    ULONG value;
    bool locked;
    LONG expected;
  } cases[] = {
      {"OnlyBit31", true, 0x80000000u, false, 1},
      {"AllOnes", true, 0xFFFFFFFFu, false, -1},
      {"Above", true, 0x80000001u, false, -1},
      {"Zero", true, 0, false, 0},
      {"Five", true, 5, false, 1},
      {"Missing", false, 0, false, -1},
      {"Locked", true, 1, true, 0},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(cfg_->SetItemAddress(c.name, 0xF0000000u));
    if (c.stored) key_.WriteLong(c.name, c.value, FALSE, 0);
    // The handling is 0 while the stored value is 1, so a load that ignored the lock would show up
    // as 1.
    if (c.locked) {
      cfg_->FindItem(c.name)->SetHandling(0);
      cfg_->FindItem(c.name)->SetLocked(TRUE);
    }
  }
  EXPECT_FALSE(cfg_->SetItemAddress("Five", 0x1234));  // already present: unchanged
  EXPECT_EQ(cfg_->FindItem("Five")->GetAddress(), 0xF0000000u);
  EXPECT_EQ(cfg_->FindItem("five"), nullptr);  // names compare case-sensitively
  // Positions count from zero, so the number of cases is the first one past the end and yields
  // null.
  EXPECT_EQ(cfg_->GetItem(static_cast<int>(std::size(cases))), nullptr);

  ASSERT_TRUE(cfg_->Load(key_));
  for (const auto& c : cases) EXPECT_EQ(cfg_->FindItem(c.name)->GetHandling(), c.expected) << c.name;

  // The setter by sign, never on a locked item.
  CoSuspendItem* five = cfg_->FindItem("Five");
  // The setter keeps the sign and drops the size: 5 is stored as 1 and -7 as -1.
  for (const auto& [set, stored] : {std::pair<LONG, LONG>{5, 1}, {-7, -1}, {0, 0}}) {
    EXPECT_EQ(five->put_Handling(set), S_OK);
    EXPECT_EQ(five->GetHandling(), stored) << set;
  }
  // The setter answers S_OK even though a locked item stays as it was, so a caller has to read the
  // handling back to know.
  EXPECT_EQ(cfg_->FindItem("Locked")->put_Handling(1), S_OK);
  EXPECT_EQ(cfg_->FindItem("Locked")->GetHandling(), 0);
}

TEST_F(SuspendCfgTest, AnOldEnableZeroIsConvertedAndSaved) {
  for (const char* name : {"ASC0", "GPT1"}) ASSERT_TRUE(cfg_->SetItemAddress(name, 0));
  // An "Enable" of 0 outweighs the items' own values: ASC0 is stored as 1 but must load as -1,
  // just like GPT1, which has no value at all.
  key_.WriteLong("Enable", 0, FALSE, 0);
  key_.WriteLong("ASC0", 1, FALSE, 0);
  ASSERT_TRUE(cfg_->Load(key_));
  EXPECT_EQ(cfg_->FindItem("ASC0")->GetHandling(), -1);
  EXPECT_EQ(cfg_->FindItem("GPT1")->GetHandling(), -1);
  // Nothing has called Save on the configuration yet, so it is Load itself that removed "Enable"
  // and wrote both items back.
  EXPECT_EQ(Section(), "ASC0=-1\nGPT1=-1\n");

  // Saved handlings read back through a second storage.
  cfg_->FindItem("ASC0")->SetHandling(1);
  cfg_->FindItem("GPT1")->SetHandling(0);
  ASSERT_EQ(cfg_->Save(key_.GetUnknown()), S_OK);
  EXPECT_EQ(Section(), "ASC0=1\nGPT1=0\n");
  CoSuspendCfg* other = nullptr;
  ASSERT_TRUE(CoSuspendCfg::CreateSuspendCfg(&other));
  // The names are added in the reverse order, so the values can come out right only if they are
  // matched by name. Both saved handlings, 1 and 0, also differ from the -1 of a new item, so a
  // load that did nothing would be noticed.
  other->SetItemAddress("GPT1", 0);
  other->SetItemAddress("ASC0", 0);
  EXPECT_EQ(other->Load(key_.GetUnknown()), S_OK);
  EXPECT_EQ(other->FindItem("ASC0")->GetHandling(), 1);
  EXPECT_EQ(other->FindItem("GPT1")->GetHandling(), 0);
  other->Clear();
  static_cast<DIZEBSuspendCfg*>(other)->Release();
}

TEST_F(SuspendCfgTest, AutomationMembersBySlot) {
  ASSERT_TRUE(cfg_->SetItemAddress("ASC0", 0xF0000A10u));
  ASSERT_TRUE(cfg_->SetItemAddress("GPT1", 0xF0000B10u));
  ComPtr<DIZEBSuspendCfg> face(static_cast<DIZEBSuspendCfg*>(cfg_));
  Bstr text;
  EXPECT_EQ(face->get_Hello(&text), S_OK);
  EXPECT_EQ(text.Utf8(), "Hello");
  LONG count = 0;
  EXPECT_EQ(face->get_Count(&count), S_OK);
  EXPECT_EQ(count, 2);

  ComPtr<DIZEBSuspendItem> item;
  EXPECT_EQ(face->get_Item(Variant("GPT1"), &item), S_OK);
  EXPECT_EQ(item->get_Name(&text), S_OK);
  EXPECT_EQ(text.Utf8(), "GPT1");
  Variant address;
  EXPECT_EQ(item->get_Address(&address), S_OK);
  EXPECT_EQ(address.vt, VT_UI4);
  EXPECT_EQ(address.ulVal, 0xF0000B10u);
  // The value 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a getter that leaves the
  // variable alone is caught.
  auto locked = static_cast<VARIANT_BOOL>(7);
  EXPECT_EQ(item->get_Locked(&locked), S_OK);
  EXPECT_EQ(locked, VARIANT_FALSE);
  LONG handling = 0;
  EXPECT_EQ(item->get_Handling(&handling), S_OK);
  EXPECT_EQ(handling, -1);
  ComPtr<DIZEBSuspendItem> first;
  // A number as the key selects by position from zero, a string selects by name. The result must
  // be the very object the configuration holds.
  EXPECT_EQ(face->get_Item(Variant(int32_t{0}), &first), S_OK);
  EXPECT_EQ(first.Get(), static_cast<DIZEBSuspendItem*>(cfg_->GetItem(0)));

  // Unknown keys leave the out pointer alone; null out pointers are E_POINTER.
  DIZEBSuspendItem* untouched = reinterpret_cast<DIZEBSuspendItem*>(0x1);
  EXPECT_EQ(face->get_Item(Variant("Nothing"), &untouched), S_FALSE);
  // With two items, position 2 is the first one out of range.
  EXPECT_EQ(face->get_Item(Variant(int32_t{2}), &untouched), S_FALSE);
  EXPECT_EQ(untouched, reinterpret_cast<DIZEBSuspendItem*>(0x1));
  EXPECT_EQ(face->get_Item(Variant("ASC0"), nullptr), E_POINTER);
  EXPECT_EQ(face->get_Count(nullptr), E_POINTER);
  EXPECT_EQ(item->get_Name(nullptr), E_POINTER);
  EXPECT_EQ(item->get_Address(nullptr), E_POINTER);

  // The owner's handler runs under the configuration's lock.
  auto answer = static_cast<VARIANT_BOOL>(7);
  EXPECT_EQ(face->CanApply(&answer), S_OK);
  EXPECT_EQ(answer, VARIANT_TRUE);
  // A refusal by the handler comes back twice: as S_FALSE and as VARIANT_FALSE in the answer.
  owner_.answer = FALSE;
  EXPECT_EQ(face->Apply(&answer), S_FALSE);
  EXPECT_EQ(answer, VARIANT_FALSE);
  // The handler's C++ exception must not cross the interface; the caller sees E_UNEXPECTED
  // instead.
  owner_.raise = true;
  EXPECT_EQ(face->Apply(&answer), E_UNEXPECTED);
  EXPECT_EQ(owner_.calls, (std::vector<std::string>{"CanApply locked", "Apply locked", "Apply locked"}));

  // Storage members: only framework storages; the dialog is not shown without the windows.
  ComPtr<IZEBSuspendCfg> custom;
  ASSERT_EQ(face->QueryInterface(IID_PPV_ARGS(&custom)), S_OK);
  EXPECT_EQ(custom->Load(nullptr), E_POINTER);
  // The configuration is a valid object but no storage, which is told apart from a null pointer by
  // E_INVALIDARG.
  EXPECT_EQ(custom->Save(static_cast<IUnknown*>(static_cast<DIZEBSuspendCfg*>(cfg_))), E_INVALIDARG);
  BOOL shown = TRUE;
  EXPECT_EQ(custom->ShowDialog(nullptr, &shown), S_FALSE);
  EXPECT_FALSE(shown);

  // Clear forgets the handler and the items; the item lets go of its configuration.
  cfg_->Clear();
  // Without a handler the result is S_FALSE, the same code as for a handler that refuses.
  EXPECT_EQ(face->CanApply(&answer), S_FALSE);
  EXPECT_EQ(face->get_Count(&count), S_OK);
  EXPECT_EQ(count, 0);
  // The reference held here keeps the item alive after Clear, and its members still succeed, now
  // with an empty name.
  EXPECT_EQ(item->get_Name(&text), S_OK);
  EXPECT_EQ(text.Utf8(), "");
}

}  // namespace
