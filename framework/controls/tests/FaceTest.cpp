// Faces: the text form both ways under either decimal separator, the container's lookups, and
// the notices a face's change sends through its container.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "framework/controls/Face.h"
#include "framework/controls/MemModel.h"
#include "platform/ui/DC.h"

namespace {

// Checks faces alone, inside a container and behind a memory model. A face is written to text and
// read back, and a change to it travels through the container to the observers, here a log that
// keeps the notices in order. A model given the container takes its row height from the largest
// face and notifies its own observers in turn. Two entries of this table share a name, so a lookup
// has to choose between them.
const tagFACEENTRY kFaceEntries[] = {{"Value", 0x000000, 0xFFFFFF}, {"Edit", 0x0000FF, 0xFFFFFF},
                                     {"Value", 0x00FF00, 0x000000}};

struct FaceNoticeLog : IObserver {
  void OnChanged(unsigned hint, intptr_t param, IModel*) override { notices.emplace_back(hint, param); }
  std::vector<std::pair<unsigned, intptr_t>> notices;
};

TEST(FaceTest, TextFormRoundTripsUnderEitherDecimalSeparator) {
  for (const char separator : {'.', ','}) {
    SCOPED_TRACE(std::string("separator ") + separator);
    // Set before any conversion, so writing and reading both use the same separator.
    platform::ScopedDecimalSeparator scoped(separator);
    CFace face("Value", 0, 0, nullptr, 0);
    face.put_Name(platform::Bstr("Courier New"));
    CY size{};
    // CY is an integer scaled by 10,000, so 82500 stands for 8.25.
    size.int64 = 82500;  // 8.25 points
    face.put_Size(size);
    face.put_Italic(TRUE);
    face.put_Weight(700);
    face.put_Charset(2);
    face.put_ForegroundColor(0x123456);
    face.put_BackgroundColor(0xABCDEF);
    std::string text;
    Face2String(&face, text);
    // Fields are split by semicolons, so the decimal comma in "8,25" cannot be mistaken for a
    // field border. The first flag is bold: it is 1 although only the weight of 700 was put.
    EXPECT_EQ(text, std::string(";Courier New;8") + separator + "25;1;1;0;0;700;2;123456;ABCDEF");

    // Starts with another name and other content. The texts still match afterwards, so the face's
    // own name is not part of the text form.
    CFace back("Other", 0, 0, nullptr, 1);
    String2Face(&back, text);
    std::string again;
    Face2String(&back, again);
    EXPECT_EQ(again, text);
    EXPECT_EQ(back.GetForegroundColor(), 0x123456u);
    EXPECT_EQ(back.GetBackgroundColor(), 0xABCDEFu);
  }
}

TEST(FaceTest, CommaSeparatedTextsAndShortNumberLists) {
  CFace face("Value", 0, 0, nullptr, 0);
  // Without a leading semicolon the commas separate the fields. The text written back uses
  // semicolons in either case.
  String2Face(&face, "Arial,10,0,1,1,0,400,0,00FF00,0000FF");
  std::string text;
  Face2String(&face, text);
  EXPECT_EQ(text, ";Arial;10;0;1;1;0;400;0;00FF00;0000FF");

  // Two numbers only: bold and italic are put, the rest stays.
  String2Font(&face, ";Arial;12;1;1");
  Font2String(&face, text);
  // Putting bold raises the weight from 400 to 700. The third flag keeps its 1 from the text
  // before.
  EXPECT_EQ(text, ";Arial;12;1;1;1;0;700;0");
  String2Font(&face, "");  // nothing changes
  Font2String(&face, text);
  EXPECT_EQ(text, ";Arial;12;1;1;1;0;700;0");
}

TEST(FaceTest, ContainerLooksUpFacesAndPassesTheirNotices) {
  CFaceCont faces;
  faces.SetFace(kFaceEntries, 3);
  ASSERT_EQ(faces.Size(), 3u);
  EXPECT_EQ(faces.Item("Value"), faces.ElementAt(2));  // the later face wins
  // Names are matched with their case.
  EXPECT_EQ(faces.Item("value"), nullptr);
  EXPECT_THROW(faces.ElementAt(3), CInvalidArgException);

  FaceNoticeLog log;
  faces.AddObserver(&log);
  faces.AddObserver(&log);  // once only
  faces.ElementAt(1)->put_Bold(TRUE);
  faces.ElementAt(2)->put_ForegroundColor(0x80000005);  // a system colour
  // Two changes give two notices, not four, although the log was added twice. Hint 1 reports a
  // font change and hint 2 a colour change.
  ASSERT_EQ(log.notices.size(), 2u);
  EXPECT_EQ(log.notices[0], std::make_pair(1u, reinterpret_cast<intptr_t>(faces.ElementAt(1))));
  EXPECT_EQ(log.notices[1].first, 2u);
  // The colour is stored as a system colour index, 5 in the low byte, and resolved when it is
  // read.
  EXPECT_EQ(faces.ElementAt(2)->GetForegroundColor(), GetSysColor(5));
  EXPECT_EQ(faces.ElementAt(2)->put_ForegroundColor(0x7F000000), E_INVALIDARG);

  void* object = nullptr;
  EXPECT_EQ(faces.ElementAt(0)->QueryInterface(platform::IidOf<IFont>(), &object), E_NOINTERFACE);
  EXPECT_EQ(faces.ElementAt(0)->QueryInterface(platform::IidOf<IFace>(), &object), S_OK);
  faces.RemoveObserver(&log);
  // A new table replaces the old faces: the size is 1, not 4.
  faces.SetFace(kFaceEntries, 1);
  EXPECT_EQ(faces.Size(), 1u);
}

// Fills in the three memory calls with empty answers, since the test needs just the face handling
// of the base class.
class CFaceTestModel : public CMemModelBase {
 public:
  void CacheHint(ULONG, ULONG) override {}
  tagREADRES Read(ULONG, ULONG, BYTE*) override { return READRES_NOTARGET; }
  int Write(ULONG, ULONG, const BYTE*) override { return 0; }
};

TEST(FaceTest, RowHeightFollowsTheLargestFace) {
  HDC dc = GetDC(nullptr);
  const int perInch = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  CFaceCont faces;
  faces.SetFace(kFaceEntries, 3);
  CFaceTestModel model;
  FaceNoticeLog log;
  model.AddObserver(&log);
  EXPECT_EQ(model.GetRowHeight(), 10u);
  model.SetFace(&faces);
  // Converts points to pixels, rounded by adding half of 72, plus one pixel. At 96 pixels per inch
  // 12 points give (1152 + 36) / 72 + 1 = 17.
  EXPECT_EQ(model.GetRowHeight(), static_cast<unsigned>((12 * perInch + 36) / 72 + 1));
  CY size{};
  size.int64 = 240000;
  faces.ElementAt(1)->put_Size(size);
  // One enlarged face out of three is enough. At 96 pixels per inch 24 points give (2304 + 36) /
  // 72 + 1 = 33.
  EXPECT_EQ(model.GetRowHeight(), static_cast<unsigned>((24 * perInch + 36) / 72 + 1));
  ASSERT_FALSE(log.notices.empty());
  EXPECT_EQ(log.notices.back().first, 3u);
  HFONT font = nullptr;
  COLORREF fore = 0, back = 0;
  EXPECT_EQ(model.GetFace(1, font, fore, back), 1);
  EXPECT_EQ(fore, 0x0000FFu);
  EXPECT_EQ(model.GetFace(3, font, fore, back), 0);
  model.SetFace(nullptr);
  // Taking the faces away leaves a height of 1, not the 10 the model started with.
  EXPECT_EQ(model.GetRowHeight(), 1u);
}

}  // namespace
