// GUI items in storage nodes of compound and XML files, the older single-stream form (a fixture
// written by Python from the byte list of the format) and the item's texts.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "framework/base/tests/WrapperTestSupport.h"
#include "framework/commands/StgGUIItem.h"
#include "framework/commands/ZEBGUICatNames.h"
#include "platform/core/Text.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace {

// A 1x1 24-bit BMP file image.
std::vector<BYTE> TinyBmp() {
  // 54 bytes of headers and one pixel row of 4 bytes: 3 for the 24-bit pixel and 1 to fill up to a
  // multiple of four. That makes the 58 in the size field.
  std::vector<BYTE> b = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,   // file header
                         40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,  // size, width, height, planes, bits
                         0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                         0x10, 0x20, 0x30, 0};
  return b;
}

TEST(GUIItem, TextsAndValidity) {
  CStgGUIItemBase item("Trace");
  EXPECT_TRUE(item.IsEmpty());
  // Builds the three texts from the title given to the constructor.
  item.AutoCompleteGUIEntry();
  EXPECT_EQ(item.GetTooltipString(), "Macro Trace");
  EXPECT_EQ(item.GetMessageString(), "Execute macro Trace");
  EXPECT_EQ(item.GetMenuStringA(), "Execute Trace ..");
  EXPECT_TRUE(item.IsEmpty()) << "no menu category yet";
  item.SetMenuCat(2);
  EXPECT_FALSE(item.IsEmpty());

  EXPECT_EQ(item.GetAcceleratorString(), "Not assigned");
  ACCEL a{};
  EXPECT_FALSE(item.GetAccel(a));
  // Parsing ignores case, and the text is given back in capitals.
  EXPECT_EQ(item.SetAcceleratorString("Ctrl+Shift+F5"), S_OK);
  EXPECT_EQ(item.GetAcceleratorString(), "CTRL+SHIFT+F5");
  // The valid accelerator set before must go as well, not stay behind as if the call had worked.
  EXPECT_EQ(item.SetAcceleratorString("Ctrl+Nothing"), E_INVALIDARG);
  EXPECT_FALSE(item.IsValidAccel()) << "a key that does not parse leaves no accelerator";
  EXPECT_EQ(item.GetAcceleratorString(), "Not assigned");
}

class GUIItemStorage : public RegisteredComponents {
 protected:
  void SetUp() override { Register(KRV_BIN_DIR "/krvutils.so"); }
  TempDir files_;
};

TEST_F(GUIItemStorage, WriteAndReadRulesInBothBackings) {
  const std::vector<BYTE> bmp = TinyBmp();
  for (tagZEBStorageType type : {ZEBStorageStruct, ZEBStorageXml}) {
    SCOPED_TRACE(type);
    const std::string path = files_.File(type == ZEBStorageXml ? "items.xml" : "items.stg");
    CZEBLegacyStorageWrapper file;
    ASSERT_TRUE(file.CreateOrOpenStorageFile(path.c_str(), TRUE, FALSE, type));
    IUnknown* root = file.GetUnknown();

    // A menu entry with a bitmap but no toolbar category writes no toolbar entries.
    CStgGUIItemBase menuOnly("Run");
    // The toolbar category stays at kNoCategory, so the bitmap copied below has no toolbar entry
    // to belong to.
    menuOnly.SetMenuCat(4);
    menuOnly.SetMenuString("&Run");
    menuOnly.SetTooltipString("Runs");
    ZEBDib image;
    ASSERT_TRUE(image.SetImage(bmp.data(), bmp.size()));
    ASSERT_TRUE(menuOnly.CopyImage(image));
    // The members are flags, key and command; 0x74 is the virtual key F5, hence "CTRL+F5" below.
    menuOnly.SetAccel(ACCEL{FVIRTKEY | FCONTROL, 0x74, 0});
    ASSERT_TRUE(menuOnly.WriteToStg(root, "Run"));
    CZEBLegacyStorageWrapper node;
    ASSERT_TRUE(node.OpenExisting("Run", file, TRUE));
    EXPECT_TRUE(node.ExistEntry("MenuID"));
    EXPECT_TRUE(node.ExistEntry("MenuString"));
    EXPECT_TRUE(node.ExistEntry("ToolTipString"));
    // No message text was set, and an empty text is left out instead of being written as an empty
    // entry.
    EXPECT_FALSE(node.ExistEntry("MessageString"));
    EXPECT_FALSE(node.ExistEntry("ToolBarID"));
    // The node is closed before the item reads it, because a compound file does not allow a child
    // storage to be open twice at the same time.
    node.Close();

    CStgGUIItemBase read;
    ASSERT_TRUE(read.ReadFromStg(root, "Run"));
    EXPECT_EQ(read.GetMenuCat(), 4u);
    EXPECT_EQ(read.GetMenuStringA(), "&Run");
    EXPECT_EQ(read.GetTooltipString(), "Runs");
    EXPECT_EQ(read.GetToolbarCat(), CStgGUIItemBase::kNoCategory);
    // The accelerator is checked only in the compound file, like the bitmap below.
    if (type == ZEBStorageStruct) {
      EXPECT_EQ(read.GetAcceleratorString(), "CTRL+F5");
    }

    // A full toolbar entry reads back with its bitmap where the node has streams.
    if (type == ZEBStorageStruct) {
      // The copy brings the bitmap along, so adding a category is enough for a complete toolbar
      // entry.
      CStgGUIItemBase tool = menuOnly;
      tool.SetToolbarCat(7);
      ASSERT_TRUE(tool.WriteToStg(root, "Tool"));
      CStgGUIItemBase back;
      ASSERT_TRUE(back.ReadFromStg(root, "Tool"));
      EXPECT_TRUE(back.IsValidTBEntry());
      EXPECT_EQ(back.GetToolbarCat(), 7u);
      EXPECT_EQ(back.DetDIBRef().GetImage(), bmp);
    }

    // Debug only: just "DebugFlag".
    CStgGUIItemBase debug("Dbg");
    debug.SetDebugMode(TRUE);
    ASSERT_TRUE(debug.WriteToStg(root, "Dbg"));
    CStgGUIItemBase debugBack;
    // A lone debug flag counts as a successful read, although the item has no menu text.
    EXPECT_TRUE(debugBack.ReadFromStg(root, "Dbg"));
    EXPECT_TRUE(debugBack.IsDebugMode());
    EXPECT_TRUE(debugBack.GetMenuStringA().empty());

    // Nothing to write: no node content, FALSE.
    CStgGUIItemBase nothing("Nothing");
    // A title alone is not content worth writing.
    EXPECT_FALSE(nothing.WriteToStg(root, "Nothing"));

    // "MenuID" without "MenuString", "ToolBarID" without a bitmap.
    CZEBLegacyStorageWrapper half;
    ASSERT_TRUE(half.Open("Half", file, FALSE));
    ULONG cat = 3;
    ASSERT_TRUE(half.WriteDword("MenuID", cat));
    ASSERT_TRUE(half.WriteDword("ToolBarID", cat));
    half.Close();
    CStgGUIItemBase halfBack;
    // Each category needs its partner entry. Both are dropped here, so the stored 3 must not show
    // up in either, and the read as a whole fails.
    EXPECT_FALSE(halfBack.ReadFromStg(root, "Half"));
    EXPECT_EQ(halfBack.GetMenuCat(), CStgGUIItemBase::kNoCategory);
    EXPECT_EQ(halfBack.GetToolbarCat(), CStgGUIItemBase::kNoCategory);
    EXPECT_FALSE(halfBack.ReadFromStg(root, "Missing"));
  }
}

// The older form as a Python script writes it from the format's byte list: five 32-bit values,
// four length-prefixed texts, the 6-byte accelerator record, the BMP image.
constexpr const char* kLegacyWriter = R"PY(
import struct, sys
bmp = bytes.fromhex(sys.argv[2])
def text(s):
    b = s.encode()
    return bytes([len(b)]) + b
data = struct.pack('<5I', 1, 1, 0, 5, 6)
data += text('Tr&ace') + text('Trace tip') + text('Traces it') + text('Trace')
data += struct.pack('<BBHH', 0x0D, 0, 0x74, 0x9C40)
data += bmp
open(sys.argv[1], 'wb').write(data)
)PY";

TEST_F(GUIItemStorage, LegacyStreamWrittenByPythonReadsBack) {
  KRV_NEED_TOOL(HavePython(), "python3");
  const std::vector<BYTE> bmp = TinyBmp();
  std::string hex;
  // Two hex digits for each byte, high half first; the comma keeps both appends in the loop's
  // single statement.
  for (BYTE b : bmp) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
  const std::string script = files_.File("writer.py"), raw = files_.File("item.bin");
  // The unnamed stream is closed at the end of this statement, so the script is complete on disk
  // before Python starts.
  std::ofstream(script) << kLegacyWriter;
  ASSERT_EQ(std::system(("/usr/bin/python3 " + script + " " + raw + " " + hex).c_str()), 0);
  std::ifstream in(raw, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  CZEBLegacyStorageWrapper file;
  ASSERT_TRUE(file.CreateOrOpenStorageFile(files_.File("legacy.stg").c_str(), TRUE, FALSE, ZEBStorageStruct));
  platform::ComPtr<IStream> stream;
  // The older form is a stream directly under the root, named after the item, where the newer form
  // has a storage node.
  ASSERT_EQ(file.GetInterface()->CreateStream(u"Trace", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                              &stream),
            S_OK);
  ULONG written = 0;
  ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK);
  // Releases the stream, which was opened for exclusive use; otherwise the reads below could not
  // open it.
  stream.Reset();

  CStgGUIItemBase base;
  EXPECT_FALSE(base.ReadFromStg(file.GetUnknown(), "Trace")) << "the base class ignores the older form";
  CStgGUIItemEntry entry;
  ASSERT_TRUE(entry.ReadFromStg(file.GetUnknown(), "Trace"));
  EXPECT_EQ(entry.GetTitle(), "Trace");
  EXPECT_EQ(entry.GetMenuStringA(), "Tr&ace");
  EXPECT_EQ(entry.GetTooltipString(), "Trace tip");
  EXPECT_EQ(entry.GetMessageString(), "Traces it");
  EXPECT_EQ(entry.GetMenuCat(), 5u);
  EXPECT_EQ(entry.GetToolbarCat(), 6u);
  EXPECT_TRUE(entry.IsValidTBEntry());
  // The flag byte 0x0D is FVIRTKEY 1 + FSHIFT 4 + FCONTROL 8, and key 0x74 is F5.
  EXPECT_EQ(entry.GetAcceleratorString(), "CTRL+SHIFT+F5");
  ACCEL a{};
  ASSERT_TRUE(entry.GetAccel(a));
  EXPECT_EQ(a.cmd, 0x9C40);

  // Our writer gives the same bytes.
  COleStreamFile out;
  ASSERT_TRUE(out.CreateMemoryStream());
  {
    // The archive buffers its output, and its destructor at the end of this block flushes it. The
    // length is therefore taken only afterwards.
    CArchive ar(&out, CArchive::store);
    entry.Serialize(ar);
  }
  ASSERT_EQ(out.GetLength(), bytes.size());
  std::vector<char> ours(bytes.size());
  // Writing left the position at the end, so it has to go back before reading.
  out.Seek(0, COleStreamFile::begin);
  out.Read(ours.data(), static_cast<UINT>(ours.size()));
  EXPECT_EQ(ours, bytes);

  // Damaged forms read as an empty item: cut anywhere, or a bitmap larger than the stream.
  for (size_t cut : {size_t{3}, size_t{20}, bytes.size() - 6, bytes.size() - 1}) {
    SCOPED_TRACE(cut);
    out.Seek(0, COleStreamFile::begin);
    platform::ComPtr<IStream> damaged;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &damaged), S_OK);
    ASSERT_EQ(damaged->Write(bytes.data(), static_cast<ULONG>(cut), &written), S_OK);
    damaged->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    CStgGUIItemEntry broken("keep?");
    EXPECT_FALSE(broken.ReadLegacyStream(damaged.Get()));
    EXPECT_TRUE(broken.IsEmpty());
    EXPECT_TRUE(broken.GetMenuStringA().empty());
  }
  std::vector<char> huge = bytes;
  // The bitmap is the last part of the stream, so its start is found by counting back from the
  // end.
  const size_t bmpAt = bytes.size() - bmp.size();
  // The size field is bytes 2 to 5 of the bitmap, low byte first: 3A 00 00 00 becomes FF 00 00 7F,
  // or 0x7F0000FF. The reader must refuse it, as only 58 bytes are there.
  huge[bmpAt + 2] = '\xFF', huge[bmpAt + 5] = '\x7F';  // a 2 GB image announced
  platform::ComPtr<IStream> damaged;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &damaged), S_OK);
  ASSERT_EQ(damaged->Write(huge.data(), static_cast<ULONG>(huge.size()), &written), S_OK);
  damaged->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
  CStgGUIItemEntry broken;
  EXPECT_FALSE(broken.ReadLegacyStream(damaged.Get()));
  EXPECT_TRUE(broken.IsEmpty());
}

TEST(GUIItem, LoadAccelResourceTakesTheFirstEntry) {
  static int marker;
  // The address of a static variable leads to the module this test is linked into, whose own
  // resources are then read.
  HMODULE self = platform::ModuleFromAddress(&marker);
  CStgGUIItemBase item;
  EXPECT_FALSE(item.LoadAccelResource(6, self));
  EXPECT_FALSE(item.IsValidAccel());
  ASSERT_TRUE(item.LoadAccelResource(5, self));
  ACCEL a{};
  ASSERT_TRUE(item.GetAccel(a));
  EXPECT_EQ(a.fVirt, FVIRTKEY | FCONTROL);
  EXPECT_EQ(a.key, 0x74);
  EXPECT_EQ(a.cmd, 40001);
  EXPECT_EQ(item.GetAcceleratorString(), "CTRL+F5");
}

// The modules a view server's registration names are opened as data: their bitmap and their
// accelerator are read, none of their code runs.
TEST(GUIItem, ResourceModulesAreReadAsData) {
  const std::string path = KRV_TEST_BIN_DIR "/GUIItemResModule.so";
  // The variable starts unset, so finding it set later would mean that code in the module had run.
  ScopedEnv ran("KRV_GUIITEM_MODULE_RAN", nullptr);
  CStgGUIItemBase item("Trace");
  ASSERT_TRUE(item.CreateTMModInst(path.c_str()));
  ASSERT_TRUE(item.CreateAccelModInst(path.c_str()));
  EXPECT_EQ(getenv("KRV_GUIITEM_MODULE_RAN"), nullptr);
  // With RTLD_NOLOAD dlopen gives a handle only for a library already loaded, so null shows that
  // the loader never took it in.
  EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  EXPECT_EQ(item.GetTMModPath(), path);

  // A null module means the item's own: the one from CreateTMModInst for the bitmap, the one from
  // CreateAccelModInst for the accelerator.
  ASSERT_TRUE(item.LoadBitmapResource(MAKEINTRESOURCE(300), nullptr));
  EXPECT_TRUE(item.IsBitmapValid());
  // A bitmap resource carries no 14-byte file header. The 70 bytes are thus 56 from the resource
  // with the header put in front.
  EXPECT_EQ(item.DetDIBRef().GetImage().size(), 70u) << "the bitmap with its file header";
  ASSERT_TRUE(item.LoadAccelResource(300, nullptr));
  EXPECT_EQ(item.GetAcceleratorString(), "CTRL+SHIFT+F5");
  EXPECT_FALSE(item.LoadAccelResource(301, nullptr));

  // A copy opens the same files for itself and keeps them when the original goes.
  auto copy = std::make_unique<CStgGUIItemBase>();
  *copy = item;
  EXPECT_EQ(copy->GetAccelModPath(), path);
  // Different handles mean that each item owns its modules, so emptying one cannot close those of
  // the other.
  EXPECT_NE(copy->GetAccelModInst(), item.GetAccelModInst());
  item.Empty();
  EXPECT_EQ(item.GetTMModInst(), nullptr);
  EXPECT_TRUE(item.GetTMModPath().empty());
  EXPECT_TRUE(copy->LoadAccelResource(300, nullptr));

  // A file that does not open leaves no module of its kind.
  EXPECT_FALSE(copy->CreateTMModInst("/no/such/module.so"));
  EXPECT_EQ(copy->GetTMModInst(), nullptr);
  EXPECT_TRUE(copy->GetTMModPath().empty());
  // This file exists but is not a module, so being readable is not enough.
  EXPECT_FALSE(copy->CreateAccelModInst(KRV_SOURCE_DIR "/framework/commands/tests/res-guimod/guimod.rc"));
  EXPECT_FALSE(copy->LoadAccelResource(300, nullptr));
}

TEST(GUIItem, CategoryNames) {
  CZEBGUICatNames names;
  EXPECT_STREQ(names[0], "Main");
  EXPECT_STREQ(names[6], "Tools");
  EXPECT_STREQ(names[11], "Help");
  // Twelve names, 0 to 11; an index past either end gives null.
  EXPECT_EQ(names[12], nullptr);
  EXPECT_EQ(names[-1], nullptr);
  std::vector<std::string> list = {"keep"};
  // The result is the size of the array, here the 1 entry already in it, and not the number of
  // names added.
  EXPECT_EQ(names.FillStringArray(list, 5, 2), 1) << "an empty range leaves the array";
  // An upper bound past the end is cut to the last name. The 12 shows that "keep" was replaced and
  // not added to.
  EXPECT_EQ(names.FillStringArray(list, 0, 100), 12);
  EXPECT_EQ(names.FillStringArray(list, 10, 100), 2);
  EXPECT_EQ(list, (std::vector<std::string>{"Macro", "Help"}));
}

TEST(GUIItemBitmap, Base64AndDamagedImages) {
  const std::vector<BYTE> bmp = TinyBmp();
  CStgGUIItemBase item;
  ZEBDib image;
  ASSERT_TRUE(image.SetImage(bmp.data(), bmp.size()));
  ASSERT_TRUE(item.CopyImage(image));
  std::u16string text;
  ASSERT_TRUE(item.WriteBitmapToBase64String(text));
  CStgGUIItemBase back;
  ASSERT_TRUE(back.LoadBitmapFromBase64String(text));
  EXPECT_EQ(back.DetDIBRef().GetImage(), bmp);
  EXPECT_FALSE(back.LoadBitmapFromBase64String(u""));
  // Well-formed Base64, but four characters give only three bytes, too few for a bitmap's headers.
  EXPECT_FALSE(back.LoadBitmapFromBase64String(u"QUJD"));
  std::vector<BYTE> bad = bmp;
  // Byte 10 starts the offset of the pixels: 54 becomes 200, while the whole image has 58 bytes.
  bad[10] = 200;  // bits beyond the data
  EXPECT_FALSE(image.SetImage(bad.data(), bad.size()));
  // An item without a bitmap has nothing to encode and says so with FALSE.
  EXPECT_FALSE(CStgGUIItemBase().WriteBitmapToBase64String(text));
}

}  // namespace
