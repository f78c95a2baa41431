// The storage-node profile against the storage handler's ini backing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/base/profile/StgProfile.h"
#include "framework/base/tests/WrapperTestSupport.h"
#include "interfaces/ZEBStorage.h"

using platform::Bstr;
using platform::ComPtr;
using Profile::CProfile;
using Profile::CStgProfile;

namespace {

// The binary primitives are for the backings' own users; the test reaches them through a subclass.
struct StgProfileWithBinary : CStgProfile {
  using CStgProfile::CStgProfile;
  using CStgProfile::_ReadBin;
  using CStgProfile::_WriteBin;
};

// The inherited path_ names one ini file and OpenRoot opens it anew on each call, so a test can
// write through one root object and check the result through another.
class StgProfileTest : public IniStorageHandlerTest {
 protected:
  ComPtr<DIZEBStorage> OpenRoot(LONG readOnly = 0) {
    ComPtr<DIZEBStorage> root;
    EXPECT_EQ(handler_->OpenFile(ZEBStorageIni, Bstr(path_).Get(), 1, readOnly, &root), S_OK);
    return root;
  }
};

TEST_F(StgProfileTest, TypedValuesRoundTripThroughChildKeys) {
  ComPtr<DIZEBStorage> root = OpenRoot();
  CStgProfile profile("Target", TRUE, static_cast<IUnknown*>(root.Get()));
  ASSERT_EQ(profile.IsValid(), 1);

  // Zero-filled first, so the bytes after the face name are known and the memcmp of the whole
  // record below has a defined result.
  LOGFONTA font{};
  font.lfHeight = -12;
  font.lfWeight = 700;
  std::strcpy(font.lfFaceName, "Courier New");
  WINDOWPLACEMENT placement{};
  placement.showCmd = 3;
  placement.rcNormalPosition = {1, 2, 3, 4};
  const char* const names[] = {"Off", "On", nullptr};

  EXPECT_EQ(profile.Write("Flash", "Base", LONG{-5}), 1);
  // The braces choose the overload. 0x123456789 needs 33 bits, so a value cut to 32 bits would
  // come back as 0x23456789.
  EXPECT_EQ(profile.Write("Flash", "Big", LONGLONG{0x123456789ALL}), 1);
  EXPECT_EQ(profile.Write(nullptr, "Name", "board"), 1);
  profile.WriteDouble("Flash", "Ratio", 0.1);
  EXPECT_EQ(profile.WriteFlag("Flash.Options", "Verify", 1, CProfile::FlagYesNo), 1);
  // The names end with a null pointer and the value is an index into them: 1 selects "On", and
  // ReadEnum needs the same list to get the index back.
  EXPECT_EQ(profile.WriteEnum("Flash", "Mode", names, 1), 1);
  profile.WriteColor("View", "Colour", RGB(1, 2, 3));
  profile.WriteFont("View", "Font", font);
  profile.WriteWindowPlacement("View", "Window", placement);
  // The writing profile and its root stay open while the second one reads, so the check does not
  // rely on their destructors to bring the values to the file.
  profile.Commit();

  // The temporary root pointer is released at the end of this statement, so the profile has to
  // hold its own reference to the node it works on.
  CStgProfile again("Target", FALSE, static_cast<IUnknown*>(OpenRoot().Get()));
  EXPECT_EQ(again.ReadLong("Flash", "Base", 0), -5);
  EXPECT_EQ(again.Read("Flash", "Big", LONGLONG{0}), 0x123456789ALL);
  EXPECT_EQ(again.Read(nullptr, "Name", "", 32), "board");
  // Compared exactly: 0.1 has no finite binary form, so the stored value must keep enough
  // precision to give back the same double.
  EXPECT_EQ(again.ReadDouble("Flash", "Ratio", 0.0), 0.1);
  EXPECT_EQ(again.ReadFlag("Flash.Options", "Verify", 0), 1);
  EXPECT_EQ(again.ReadEnum("Flash", "Mode", names, 0), 1);
  COLORREF colour = 0;
  EXPECT_EQ(again.ReadColor("View", "Colour", colour), 1);
  EXPECT_EQ(colour, RGB(1, 2, 3));
  LOGFONTA back{};
  EXPECT_EQ(again.ReadFont("View", "Font", back), 1);
  EXPECT_EQ(std::memcmp(&back, &font, sizeof font), 0);
  WINDOWPLACEMENT where{};
  EXPECT_EQ(again.ReadWindowPlacement("View", "Window", where), 1);
  EXPECT_EQ(where.rcNormalPosition.bottom, 4);

  // Missing values give the defaults.
  EXPECT_EQ(again.ReadLong("Flash", "Missing", 9), 9);
  EXPECT_EQ(again.ReadLong("Nowhere", "Base", 4), 4);
}

TEST_F(StgProfileTest, StringReadsEqualToTheDefaultAnswerZero) {
  ComPtr<DIZEBStorage> root = OpenRoot();
  CStgProfile profile;
  ASSERT_EQ(profile.Open(static_cast<IUnknown*>(root.Get())), 1);
  profile.WriteString("S", "Same", "dflt");
  profile.WriteString("S", "Other", "stored value");
  char buffer[8] = "xxxxxxx";
  // The answer is 0 both for a stored text equal to the default and for a missing entry, so it
  // cannot tell the two apart; the buffer is filled either way.
  EXPECT_EQ(profile.Read("S", "Same", "dflt", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "dflt");
  EXPECT_EQ(profile.Read("S", "Missing", "dflt", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "dflt");
  // The stored text has 12 characters. The 8-byte buffer takes 7 and the null, and the answer is
  // still 1, so the cut is not reported.
  EXPECT_EQ(profile.Read("S", "Other", "dflt", buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "stored ");  // cut to the buffer
}

TEST_F(StgProfileTest, ReadOnlyNodesRefuseWrites) {
  {
    CStgProfile writer("Main", TRUE, static_cast<IUnknown*>(OpenRoot().Get()));
    writer.WriteInt("Value", 5);
  }
  // Only the root is opened read-only. The profile is valid and reads as usual, while its writes
  // answer 0 instead of raising.
  CStgProfile reader("Main", FALSE, static_cast<IUnknown*>(OpenRoot(TRUE).Get()));
  ASSERT_EQ(reader.IsValid(), 1);
  EXPECT_EQ(reader.Write(nullptr, "Value", LONG{6}), 0);
  EXPECT_EQ(reader.Write(nullptr, "Text", "x"), 0);
  EXPECT_EQ(reader.ReadInt("Value", 0), 5);
}

TEST_F(StgProfileTest, RemovalsOpeningAndDetaching) {
  ComPtr<DIZEBStorage> root = OpenRoot();
  CStgProfile profile(static_cast<IStorage*>(nullptr));
  EXPECT_EQ(profile.IsValid(), 0);
  EXPECT_EQ(profile.Write(nullptr, "x", LONG{1}), 0);
  EXPECT_EQ(profile.RemoveKey("x"), 0);

  // Open(name, create, parent) takes any node object as the parent.
  IStorage* parent = reinterpret_cast<IStorage*>(static_cast<IUnknown*>(root.Get()));
  // The cast only relabels the pointer. IStorage begins with the three IUnknown methods, so those
  // are all that may be called on it before the object has been asked for a real interface.
  ASSERT_EQ(profile.Open("Tools", TRUE, parent), 1);
  profile.WriteInt("Flash", "A", 1);
  profile.WriteInt("Flash", "B", 2);
  profile.WriteInt(nullptr, "Own", 3);

  EXPECT_EQ(profile.RemoveEntry("Flash", "A"), 1);
  EXPECT_EQ(profile.ReadInt("Flash", "A", -1), -1);
  EXPECT_EQ(profile.RemoveEntry("Flash", "A"), 0);
  EXPECT_EQ(profile.RemoveEntry(nullptr, "Own"), 1);  // the node's own entry
  EXPECT_EQ(profile.ReadInt("Own", -1), -1);
  // Takes the key together with the entry B still in it, so the read below falls back to its
  // default.
  EXPECT_EQ(profile.RemoveKey("Flash"), 1);
  EXPECT_EQ(profile.ReadInt("Flash", "B", -1), -1);

  // Detach hands over the node's structured storage view and lets the node go.
  IStorage* view = profile.Detach();
  ASSERT_NE(view, nullptr);
  // Detach passes a reference to the caller, who must release it; the profile is then empty but
  // can be opened again.
  view->Release();
  EXPECT_EQ(profile.IsValid(), 0);
  ASSERT_EQ(profile.Open(static_cast<IUnknown*>(root.Get())), 1);
  profile.Close();
  EXPECT_EQ(profile.IsValid(), 0);
  EXPECT_EQ(profile.Open(static_cast<IUnknown*>(nullptr)), 0);
}

TEST_F(StgProfileTest, StorageFailuresRaiseTheFrameworkException) {
  ComPtr<DIZEBStorage> root = OpenRoot();
  StgProfileWithBinary profile("Tools", TRUE, static_cast<IUnknown*>(root.Get()));
  ASSERT_EQ(profile.IsValid(), 1);
  profile.WriteInt("Flash", "A", 1);
  profile.WriteInt(nullptr, "Own", 1);
  // The ini backing keeps no binary values: the writes are refused.
  BYTE data[] = {1, 2, 3};
  EXPECT_EQ(profile._WriteBin(nullptr, "Blob", data, sizeof data), 0);

  // Removing the key under the profile leaves its node unusable: reads raise, removals answer 0.
  CZEBStorageWrapper rootNode;
  ASSERT_TRUE(rootNode.Create(root.Get()));
  ASSERT_TRUE(rootNode.RemoveKey("Tools"));
  EXPECT_NE(ThrownBy([&] { profile.ReadInt("Flash", "A", 0); }), S_OK);
  // Writes raise too, unlike the refusals above, which answer 0: there the backing declined the
  // value, here the node itself has gone.
  EXPECT_NE(ThrownBy([&] { profile.WriteInt(nullptr, "B", 0); }), S_OK);
  EXPECT_EQ(profile.RemoveEntry("Flash", "A"), 0);
  EXPECT_EQ(profile.RemoveKey("Flash"), 0);
}

}  // namespace
