// Code ranges with their measurement, unassigned samples, the stored text of a range, and the
// storage of a code sample in the XML and compound-file backings of krvutils.
#include <gtest/gtest.h>

#include <string>

#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "framework/base/tests/WrapperTestSupport.h"
#include "framework/targdata/CodeSample.h"
#include "tests/support/TempDir.h"

namespace {

TEST(CodeSampleTest, RangeAndTypes) {
  CCodeSample sample(0x2000, 0x100, "main", RT_FUNCTION);
  // The end address is inclusive: 0x2000 + 0x100 - 1 = 0x20FF, so 0x2100 is already outside. The
  // middle is the start plus half the length, 0x2000 + 0x80.
  EXPECT_EQ(sample.GetEndAddr(), 0x20FFu);
  EXPECT_EQ(sample.GetMiddleAddr(), 0x2080u);
  EXPECT_TRUE(sample.Contains(0x20FF));
  EXPECT_FALSE(sample.Contains(0x2100));
  EXPECT_FALSE(sample.Contains(0x1FFF));
  EXPECT_STREQ(sample.GetRangeTypeString(), "Function");

  sample.SetDisplayName("shown");
  sample.SetRangeName("other");  // a display name of its own stays
  EXPECT_EQ(sample.GetDisplayName(), "shown");
  // Ties the display name to the range name again; without this call "shown" would survive the
  // next rename as well.
  sample.ResetDisplayName();
  sample.SetRangeName("third");  // one that followed the range name follows on
  EXPECT_EQ(sample.GetDisplayName(), "third");

  sample.ModifyRangeType(RT_USERDEFINED);
  EXPECT_TRUE(sample.IsUserDefinedRange());
  EXPECT_EQ(sample.GetImplicitRangeType(), RT_FUNCTION);  // the earlier kind is kept
  EXPECT_TRUE(sample.IsImplicitProgramRange());
  // Unlike the change to RT_USERDEFINED, this one overwrites the implicit type too and replaces
  // the range name.
  sample.ModifyRangeType(RT_OTHER);
  EXPECT_EQ(sample.GetRangeName(), "<other>");
  EXPECT_EQ(sample.GetImplicitRangeType(), RT_OTHER);
  sample.SetRangeType(static_cast<tagRangeType>(9));
  EXPECT_STREQ(sample.GetRangeTypeString(), "Unknown");

  IBITTag tag;
  tag.m_strings[0] = "f";
  // The numbers are, in order, the kind, start address, length and slice count; kind 2 becomes a
  // function range.
  tag.m_numbers = {2, 0x400, 0x40, 5};
  CCodeSample fromTag(tag);
  EXPECT_TRUE(fromTag.IsFunctionRange());
  EXPECT_EQ(fromTag.GetStartAddr(), 0x400u);
  EXPECT_EQ(fromTag.GetLength(), 0x40u);
  EXPECT_EQ(fromTag.GetSliceCount(), 5u);
  // Kinds of a tag are translated, not cast: together with 2 for a function above, these pairs fix
  // the mapping, and 3 ends as RT_UNKNOWN.
  const struct {
    LONG kind;
    tagRangeType type;
  } kinds[] = {{0, RT_OTHER}, {1, RT_SECTION}, {4, RT_LABEL}, {3, RT_UNKNOWN}};
  for (const auto& k : kinds) {
    tag.m_numbers[0] = k.kind;
    EXPECT_EQ(CCodeSample(tag).GetRangeType(), k.type) << k.kind;
  }

  COtherCodeSample other;
  // The assignment brings in start 0x2000 and the cast type 9, so the checks below show that Clear
  // puts back both the type and the start address 0xFFFFFFFF.
  other = sample;
  other.Clear();
  EXPECT_TRUE(other.IsOtherRange());
  EXPECT_EQ(other.GetStartAddr(), 0xFFFFFFFFu);
  EXPECT_EQ(other.GetRangeName(), "<other>");
}

TEST(CodeSampleTest, Measurement) {
  CCodeSample function(0x1000, 0x10, "f", RT_FUNCTION);
  // A hit at the start address of a function counts as a call. The 2 slices at 0x1000 give 2
  // calls, while the one at 0x1004 only raises the slices to 3.
  function.IncrementSlices(0x1000, 2);
  function.IncrementSlices(0x1004, 1);
  EXPECT_EQ(function.GetSliceCount(), 3u);
  EXPECT_EQ(function.GetFunctionCallCount(), 2u);
  EXPECT_EQ(function.GetFunctionCallExecutionTime(), 0.0);
  // Both integer overloads add to one total: 10 + 4 = 14, and 14 over 2 calls is 7 per call.
  function.AddExecutionTime(10ul);
  function.AddExecutionTime(ULONGLONG{4});
  EXPECT_EQ(function.GetFunctionCallExecutionTime(), 7.0);

  CCodeSample section(0x1000, 0x10, "s", RT_SECTION);
  section.IncrementSlices(0x1000, 1);  // a hit at a section start is no call
  EXPECT_EQ(section.GetFunctionCallCount(), 0u);
  section.AddExecutionTime(2.5);
  EXPECT_EQ(section.GetFunctionCallExecutionTime(), 2.5);  // no calls: the whole time

  // Adds slices and time: 1 + 3 = 4 slices and 2.5 + 14 = 16.5.
  section += function;
  EXPECT_EQ(section.GetSliceCount(), 4u);
  EXPECT_EQ(section.GetExecutionTime(), 16.5);
  // The slice count replaces the measured time instead of being added to it, so 16.5 becomes 4.
  section.ConvertHitsToExecutionTime();
  EXPECT_EQ(section.GetExecutionTime(), 4.0);
  // The call count survives the clearing, and IsEmpty answers true in spite of it.
  function.ClearMeasurement();
  EXPECT_TRUE(function.IsEmpty());
  EXPECT_EQ(function.GetFunctionCallCount(), 2u);

  CCodeSample copy(&function);
  EXPECT_EQ(copy.GetRangeName(), "f");
  EXPECT_EQ(copy.GetNameArrayIndex(), -1);
  EXPECT_EQ(copy.GetRefCount(), 1);
  // The count goes from 1 to 2 and back, so Release answers false. The object is on the stack and
  // must not reach the last Release, which deletes.
  copy.AddRef();
  EXPECT_FALSE(copy.Release());
  auto* counted = new CCodeSample(0, 1, "x", RT_LABEL);
  EXPECT_TRUE(counted->Release());  // deleted: the sanitizer build sees a leak otherwise
}

TEST(CodeSampleTest, UnassignedSamplesGoToTheirRange) {
  // Construction already counts as the first hit, so two added stamps make 3 hits, and the time is
  // 0 + 5 + 2.5.
  CUnAssignedSample sample(0, ULONGLONG{0});
  sample.AddTimeStamp(ULONGLONG{5});
  sample.AddTimeStamp(2.5);
  EXPECT_EQ(sample.GetTimeStampDiff(), 7.5);
  EXPECT_EQ(sample.GetHitCount(), 3);

  // The 4 is not the size: a repeated address is merged into its entry, so four samples make 3
  // entries in order of first arrival. 0x2010 holds 2 hits and 3 + 4 = 7.
  CUnAssignedSamples samples(4);
  samples.AddSample(0x2010, ULONGLONG{3});
  samples.AddSample(0x3000, 1.5);
  samples.AddSample(0x2010, ULONGLONG{4});
  samples.AddSample(0x2000, ULONGLONG{1});
  ASSERT_EQ(samples.GetSize(), 3);
  EXPECT_EQ(samples.GetAddr(2), 0x2000u);
  EXPECT_EQ(samples.GetHitCount(0), 2);
  EXPECT_EQ(samples.GetTimeStampDiff(0), 7.0);
  EXPECT_THROW(samples.GetAddr(3), CInvalidArgException);
  EXPECT_THROW(samples.SetFind(-1), CInvalidArgException);

  CCodeSample function(0x2000, 0x100, "f", RT_FUNCTION);
  // The range takes 0x2010 with 7 and 0x2000 with 1, in total 8, and marks them as used; 0x3000
  // lies outside and stays free.
  EXPECT_TRUE(function.FindTimeStamp(&samples));
  EXPECT_EQ(function.GetExecutionTime(), 8.0);
  EXPECT_TRUE(samples.AlreadyUsed(0));
  EXPECT_FALSE(samples.AlreadyUsed(1));
  EXPECT_TRUE(function.IncrementInitialSlices(&samples));
  EXPECT_EQ(function.GetSliceCount(), 3u);
  EXPECT_EQ(function.GetFunctionCallCount(), 1u);  // the one hit at 0x2000
  EXPECT_FALSE(CCodeSample(0x4000, 0x10, "n", RT_LABEL).FindTimeStamp(&samples));
  EXPECT_FALSE(function.FindTimeStamp(static_cast<CUnAssignedSamples*>(nullptr)));

  CUnAssignedDateSamples dated;
  // The arguments are the address, the time to add to the range, the time stamp and the index; the
  // last two come back through the output parameters below.
  dated.AddSample(0x5000, 1.0, 10.0, 7);
  dated.AddSample(0x2004, 2.0, 20.0, 8);
  dated.AddSample(0x2008, 3.0, 30.0, 9);
  double time = 0;
  LONG index = 0;
  ULONG address = 0;
  CCodeSample label(0x2000, 0x10, "l", RT_LABEL);
  // One call takes one unused sample in the range. 0x5000 is passed over, 0x2004 and 0x2008 follow
  // in turn, and the third call finds nothing left. The range gathers 2 + 3 = 5 and 2 slices.
  ASSERT_TRUE(label.FindTimeStamp(&dated, time, index, address));
  EXPECT_EQ(time, 20.0);
  EXPECT_EQ(index, 8);
  EXPECT_EQ(address, 0x2004u);
  ASSERT_TRUE(label.FindTimeStamp(&dated, time, index, address));
  EXPECT_EQ(address, 0x2008u);
  EXPECT_FALSE(label.FindTimeStamp(&dated, time, index, address));
  EXPECT_EQ(label.GetExecutionTime(), 5.0);
  EXPECT_EQ(label.GetSliceCount(), 2u);
  EXPECT_THROW(dated.GetTimeStamp(3), CInvalidArgException);
}

TEST(CodeSampleTest, StoredTextOfARange) {
  const CCodeSectionStgCoding made(0x2000, 0x100);
  EXPECT_TRUE(made.IsValid());
  EXPECT_EQ(made.GetStorageString(), "code <0x2000-0x20FF>");
  EXPECT_EQ(made.GetMidAddr(), 0x2080u);

  // Text before the "code <" marker is dropped and the tail is kept. Both addresses are inclusive,
  // so the length is 0x1F - 0x10 + 1 = 16.
  const CCodeSectionStgCoding parsed("range 3: code <0x10-0x1F> tail");
  ASSERT_TRUE(parsed.IsValid());
  EXPECT_EQ(parsed.GetStartAddr(), 0x10u);
  EXPECT_EQ(parsed.GetLength(), 16u);
  EXPECT_EQ(parsed.GetStorageString(), "code <0x10-0x1F> tail");
  // Among these, the marker, the closing bracket, the second address or a hex start is missing, or
  // the brackets are reversed.
  for (const char* bad : {"0x10-0x1F", "code <0x10-0x1F", "code <0x10>", "code <xy-0x1F>", "code >-<", ""})
    EXPECT_FALSE(CCodeSectionStgCoding(bad).IsValid()) << bad;
  EXPECT_FALSE(CCodeSectionStgCoding(static_cast<const char*>(nullptr)).IsValid());
}

class CodeSampleStorageTest : public RegisteredComponents {
 protected:
  void SetUp() override {
    Register(kFakeComponentsLibrary);
    Register(KRV_BIN_DIR "/krvutils.so");
  }
  TempDir files_;
};

TEST_F(CodeSampleStorageTest, RoundTripInXmlAndCompoundFiles) {
  for (tagZEBStorageType type : {ZEBStorageXml, ZEBStorageStruct}) {
    const std::string path = files_.File(type == ZEBStorageXml ? "samples.xml" : "samples.stg");
    CCodeSample sample(0x8000, 0x40, "isr", RT_FUNCTION);
    // Makes the range type differ from the implicit one, so the checks after restoring would
    // notice if the two were mixed up.
    sample.ModifyRangeType(RT_USERDEFINED);
    sample.SetDisplayName("interrupt");
    {
      // The inner scope ends the writing wrapper before the same path is opened again for reading.
      CZEBLegacyStorageWrapper file;
      ASSERT_TRUE(file.CreateOrOpenStorageFile(path.c_str(), TRUE, FALSE, type));
      // StoreSettings and RestoreSettings answer 0 on success and 1 on failure, so the result must
      // not be read as a boolean.
      EXPECT_EQ(sample.StoreSettings(3, static_cast<DIZEBStorage*>(file)), 0);
      file.FullSave();
    }
    CZEBLegacyStorageWrapper file;
    ASSERT_TRUE(file.CreateOrOpenStorageFile(path.c_str(), FALSE, TRUE, type));
    CCodeSample restored;
    ASSERT_EQ(restored.RestoreSettings(3, static_cast<DIZEBStorage*>(file)), 0) << path;
    EXPECT_EQ(restored.GetStartAddr(), 0x8000u);
    EXPECT_EQ(restored.GetLength(), 0x40u);
    EXPECT_EQ(restored.GetRangeType(), RT_USERDEFINED);
    EXPECT_EQ(restored.GetImplicitRangeType(), RT_FUNCTION);
    EXPECT_EQ(restored.GetRangeName(), "isr");
    EXPECT_EQ(restored.GetDisplayName(), "interrupt");
    EXPECT_EQ(restored.RestoreSettings(4, static_cast<DIZEBStorage*>(file)), 1);  // no such sample
    EXPECT_EQ(restored.StoreSettings(3, nullptr), 1);
  }
}

}  // namespace
