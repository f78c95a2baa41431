// Nearest-path matching of candidate paths and the resolution of relative paths against the
// installation folders (a fake installation information object).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/base/tests/FakeComponents.h"
#include "framework/base/wrappers/RelPathHelper.h"
#include "framework/targdata/NearestPath.h"
#include "tests/support/ComponentRegistryTest.h"
#include "tests/support/TempDir.h"

namespace {

// Starts from a best score of 0 and no exact match, so a candidate that matches nothing comes back
// as 0 and FALSE. The exact flag is written only if the caller asks for it.
LONG Score(const char* reference, const char* candidate, BOOL* exact = nullptr) {
  LONG best = 0;
  BOOL same = FALSE;
  CNearestPathPart(reference).CheckNearestPath(CNearestPathPart(candidate), best, same);
  if (exact) *exact = same;
  return best;
}

TEST(NearestPathTest, Parsing) {
  // The host is lower-cased and kept apart from the components, so the share is component 0 and
  // the highest index is 2.
  const CNearestPathPart unc("\\\\Host\\share\\src\\main.c");
  EXPECT_EQ(unc.GetHost(), "host");
  EXPECT_EQ(unc.GetDrive(), "");
  ASSERT_EQ(unc.GetSize(), 3);
  EXPECT_EQ(unc.GetAt(0), "share");
  EXPECT_EQ(unc.GetAt(2), "main.c");
  EXPECT_EQ(unc.GetMaxIndex(), 2);

  // Both slash kinds separate, a doubled one adds no empty component, and letter case is dropped.
  // The drive keeps its colon and is not among the three components.
  const CNearestPathPart drive("C:/Work//Src\\Main.c");
  EXPECT_EQ(drive.GetDrive(), "c:");
  ASSERT_EQ(drive.GetSize(), 3);
  EXPECT_EQ(drive.GetAt(0), "work");

  const CNearestPathPart rooted("/home/dev/a.c");
  EXPECT_EQ(rooted.GetDrive(), "");
  EXPECT_EQ(rooted.GetSize(), 3);
  // A drive without a slash after it is still split off.
  EXPECT_EQ(CNearestPathPart("c:x.c").GetAt(0), "x.c");
  EXPECT_EQ(CNearestPathPart("\\\\host").GetSize(), 0);
  EXPECT_EQ(CNearestPathPart(nullptr).GetSize(), 0);
}

TEST(NearestPathTest, Scores) {
  // Components are compared from the end until two differ, and a full match earns one point more.
  // For d:\a\src\main.c against e:\b\src\main.c, main.c and src match and a differs from b, which
  // gives 2. Three equal components with the same drive, or with none on both sides, give 4. An
  // extra last component, as in main.c\x, misaligns the tails and gives 0.
  struct Case {
    const char* reference;
    const char* candidate;
    LONG score;
    BOOL exact;
  } cases[] = {
      {"C:/Work/Src/Main.c", "c:\\work\\src\\main.c", 4, TRUE},  // three components and the drive
      {"d:\\a\\src\\main.c", "e:\\b\\src\\main.c", 2, FALSE},
      {"d:\\a\\src\\main.c", "e:\\c\\x\\main.c", 1, FALSE},
      {"d:\\a\\src\\main.c", "src/main.c", 2, FALSE},           // a shorter tail: its length, not exact
      {"d:\\a\\src\\main.c", "d:\\a\\src\\main.c\\x", 0, FALSE},
      {"\\\\one\\s\\main.c", "\\\\two\\s\\main.c", 2, FALSE},   // another host
      {"/home/dev/main.c", "/home/dev/main.c", 4, TRUE},
  };
  for (const Case& c : cases) {
    // Neither TRUE nor FALSE, so a result that was never written would fail the comparison.
    BOOL exact = -1;
    EXPECT_EQ(Score(c.reference, c.candidate, &exact), c.score) << c.candidate;
    EXPECT_EQ(exact, c.exact) << c.candidate;
  }
  // A score that does not beat the best one passed in leaves it.
  LONG best = 3;
  BOOL exact = FALSE;
  // The tails share b and c, a score of 2, which does not beat 3.
  EXPECT_FALSE(CNearestPathPart("a\\b\\c").CheckNearestPath(CNearestPathPart("x\\b\\c"), best, exact));
  EXPECT_EQ(best, 3);
}

TEST(NearestPathTest, BestCandidateWinsInAnyOrder) {
  // Against the reference these score 1, 2 and 0. The loop rotates the list, so the best one comes
  // second, first and last in turn.
  const std::vector<std::string> candidates = {"e:\\c\\x\\main.c", "e:\\b\\src\\main.c", "e:\\other.c"};
  for (int first = 0; first < 3; ++first) {
    CNearestPath nearest("d:\\a\\src\\main.c");
    EXPECT_FALSE(nearest.PathFound());
    // The result reports an exact match, not an improvement, so it is false even for the candidate
    // that becomes the best.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(nearest.CheckNearestPath(candidates[(first + i) % 3].c_str()));
    EXPECT_TRUE(nearest.PathFound());
    EXPECT_EQ(nearest.GetBestPath(), "e:\\b\\src\\main.c");
    EXPECT_EQ(nearest.GetBestScore(), 2);
  }
  CNearestPath nearest("C:/Work/Src/Main.c");
  EXPECT_TRUE(nearest.CheckNearestPath("c:\\work\\src\\main.c"));
  EXPECT_EQ(nearest.GetBestPath(), "c:\\work\\src\\main.c");  // as given, not lower-cased
}

class RelPathHelperTest : public ComponentRegistryTest {
 protected:
  // The helper on a fake installation information object instead of the utilities component's.
  class Helper : public CRelPathHelper {
   public:
    // Puts the given object in place of the one the base class holds; the tests then steer the
    // folders through its paths.
    explicit Helper(IUnknown* info) { m_instInfo.Create(info); }
  };

  void SetUp() override { ASSERT_EQ(platform::CreateInstance(&info_), S_OK); }

  platform::ComPtr<fakes::CFakeInstInfo> info_;
  TempDir dir_;
};

TEST_F(RelPathHelperTest, FoldersInOrderOfPreference) {
  // One folder ends in a slash and the others do not; the resolved path must have a single
  // separator either way.
  info_->paths = {{"#0", dir_ / "base"}, {"#1", dir_ / "app/"}, {"#2", dir_ / "user"}, {"#13", dir_ / "vok"}};
  // The same relative file lies in three folders, so the search order alone decides which is
  // returned.
  dir_.Write("base/Drivers/a.dat");
  dir_.Write("vok/Drivers/a.dat");
  dir_.Write("app/Drivers/a.dat");
  dir_.Write("base/b.dat");
  Helper helper(info_->GetUnknown());
  std::string out;
  EXPECT_TRUE(helper.ResolvePath("Drivers\\a.dat", out, TRUE, TRUE, TRUE, TRUE));
  EXPECT_EQ(out, dir_ / "app/Drivers/a.dat");  // the user data folder has none
  // With the second flag off the app folder drops out, and vok is taken ahead of base, which also
  // has the file.
  EXPECT_TRUE(helper.ResolvePath("Drivers/a.dat", out, TRUE, FALSE, TRUE, TRUE));
  EXPECT_EQ(out, dir_ / "vok/Drivers/a.dat");
  // A leading backslash does not make the path a full one; it is still looked up below the base
  // folder.
  EXPECT_TRUE(helper.ResolvePath("\\b.dat", out, FALSE, FALSE, FALSE, TRUE));
  EXPECT_EQ(out, dir_ / "base/b.dat");

  // A marker value: the failed calls that follow must not touch the output.
  out = "unchanged";
  EXPECT_FALSE(helper.ResolvePath("b.dat", out, TRUE, TRUE, TRUE, FALSE));  // only below the base
  EXPECT_FALSE(helper.ResolvePath("Drivers\\a.dat", out, FALSE, FALSE, FALSE, FALSE));
  EXPECT_FALSE(helper.ResolvePath("Drivers", out, FALSE, FALSE, FALSE, TRUE));  // a folder is no file
  EXPECT_FALSE(helper.ResolvePath("", out, TRUE, TRUE, TRUE, TRUE));
  EXPECT_EQ(out, "unchanged");

  // A folder the installation information does not know is skipped.
  info_->paths.erase("#1");
  // The helper was built before the entry was erased, so it has to ask for the folders at each
  // call rather than remember them.
  EXPECT_TRUE(helper.ResolvePath("Drivers\\a.dat", out, TRUE, TRUE, TRUE, TRUE));
  EXPECT_EQ(out, dir_ / "vok/Drivers/a.dat");
}

TEST_F(RelPathHelperTest, FullPathsStandForThemselves) {
  const std::string file = dir_.Write("x/full.dat");
  Helper helper(info_->GetUnknown());
  std::string out = "unchanged";
  // A full path that does not exist fails even with all folders allowed; there is no fallback
  // search.
  EXPECT_FALSE(helper.ResolvePath((dir_ / "x/missing.dat").c_str(), out, TRUE, TRUE, TRUE, TRUE));
  EXPECT_EQ(out, "unchanged");
  // All the folder flags are off, so success shows that a full path needs none of them.
  EXPECT_TRUE(helper.ResolvePath(file.c_str(), out, FALSE, FALSE, FALSE, FALSE));
  EXPECT_EQ(out, file);

  // Copies share the installation information.
  CRelPathHelper copy(helper);
  // The paths change after the copy was made, so the copy succeeds only by asking the same object
  // as the original.
  info_->paths = {{"#0", dir_ / "x"}};
  EXPECT_TRUE(copy.ResolvePath("full.dat", out, FALSE, FALSE, FALSE, TRUE));
}

TEST_F(RelPathHelperTest, WithoutInstallationInformationNothingResolves) {
  // No utilities component is registered in the test's registry.
  dir_.Write("a.dat");
  CRelPathHelper helper;
  std::string out = "unchanged";
  // All the flags are on, so the failure comes from the absent component; it is reported as false,
  // not as an exception.
  EXPECT_FALSE(helper.ResolvePath("a.dat", out, TRUE, TRUE, TRUE, TRUE));
  EXPECT_EQ(out, "unchanged");
}

}  // namespace
