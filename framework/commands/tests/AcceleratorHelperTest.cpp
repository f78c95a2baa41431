// Accelerator texts in both key-name styles, the archive form and the 6-byte stream, judged by
// olefile.
#include <gtest/gtest.h>

#include "framework/commands/AcceleratorHelper.h"
#include "platform/core/Text.h"
#include "platform/storage/Archive.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TempDir.h"

using platform::ComPtr;

namespace {

// A row checks both directions: the parse must give flags and key, and the text written from that
// record must parse back to the same flags and key.
struct TextCase {
  bool net;             // second (mixed-case) style
  const char* text;     // parsed
  BYTE flags;           // expected flags after the parse
  WORD key;             // expected key
  const char* written;  // GenerateDescription(FALSE) of the parsed record
};

TEST(AcceleratorText, ParsesAndWritesBothStyles) {
  // Plain numbers are virtual-key codes in decimal: 116 is F5, 99 is numeric pad 3, 34 is page
  // down and 27 is Escape.
  const TextCase cases[] = {
      {false, "ctrl+shift+a", FVIRTKEY | FCONTROL | FSHIFT, 0x41, "CTRL+SHIFT+A"},
      {true, "ctrl+shift+a", FVIRTKEY | FCONTROL | FSHIFT, 0x41, "Ctrl+Shift+A"},
      {false, " ALT+CTRL+F5 ", FVIRTKEY | FCONTROL | FALT, 116, "CTRL+ALT+F5"},
      {true, "Alt+Ctrl+F5", FVIRTKEY | FCONTROL | FALT, 116, "Ctrl+Alt+F5"},
      {false, "NumericPad 3", FVIRTKEY, 99, "Numericpad 3"},
      {true, "NumPad3", FVIRTKEY, 99, "NumPad3"},
      {false, "shift+page down", FVIRTKEY | FSHIFT, 34, "SHIFT+PAGE DOWN"},
      {true, "Shift+PageDown", FVIRTKEY | FSHIFT, 34, "Shift+PageDown"},
      {false, "ESC", FVIRTKEY, 27, "ESC"},
      // Escape in the mixed-case style, and Ctrl+C as the letter C.
      {true, "Esc", FVIRTKEY, 27, "Esc"},
      {true, "ESCAPE", FVIRTKEY, 27, "Esc"},
      {true, "Ctrl+C", FVIRTKEY | FCONTROL, 'C', "Ctrl+C"},
      {true, "C", FVIRTKEY, 'C', "C"},
      {true, "Ctrl+Ctrl+C", FVIRTKEY | FCONTROL, 27, "Ctrl+Esc"},
      {false, "Ctrl+7", FVIRTKEY | FCONTROL, '7', "CTRL+7"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Flags and key start at zero, so the values checked below come from the parse; 0x1234 shows
    // that the command is left alone.
    ACCEL start{0, 0, 0x1234};
    std::unique_ptr<CAcceleratorHelper> accel(c.net ? static_cast<CAcceleratorHelper*>(new CNetAcceleratorHelper(start))
                                                    : new CAcceleratorHelper(start));
    accel->Copy(c.text);
    EXPECT_EQ(accel->GetAccel().fVirt, c.flags);
    EXPECT_EQ(accel->GetAccel().key, c.key);
    EXPECT_EQ(accel->GetAccel().cmd, 0x1234) << "parsing keeps the command";
    EXPECT_EQ(accel->GenerateDescription(FALSE), c.written);
    // What is written reads back to the same record.
    const ACCEL before = accel->GetAccel();
    const std::string written = c.written;
    // This parse runs over the record filled by the first one, so stale flags or a stale key would
    // show as a difference.
    accel->Copy(written.c_str());
    EXPECT_EQ(accel->GetAccel().fVirt, before.fVirt);
    EXPECT_EQ(accel->GetAccel().key, before.key);
  }
}

TEST(AcceleratorText, UnknownKeysAndCharacterKeys) {
  // An unknown key part sets the modifiers, clears the virtual-key flag and keeps the key.
  CAcceleratorHelper accel(ACCEL{FVIRTKEY | FNOINVERT | 0x20, 0x70, 5});
  // The flags go from 0x23 to 0x2A: FVIRTKEY (1) is cleared, FCONTROL (8) is set, and FNOINVERT
  // (2) and 0x20 stay.
  accel.Copy("CTRL+FOO");
  EXPECT_EQ(accel.GetAccel().fVirt, FCONTROL | FNOINVERT | 0x20) << "bits outside the parse stay";
  EXPECT_EQ(accel.GetAccel().key, 0x70);
  EXPECT_FALSE(accel.KeyParsed());

  // The CTRL prefix comes from the failed parse above, whose modifier is still in the record; the
  // character is written in its own case.
  accel.SetCharacterKeyCode(0x61);
  EXPECT_EQ(accel.GenerateDescription(FALSE), "CTRL+a");

  // A virtual key without a name gives the empty text, prefix included.
  accel.SetVirtualKeyCode(0x5B);
  // FCONTROL is still set here, so without this rule the text would be a bare prefix.
  EXPECT_EQ(accel.GenerateDescription(FALSE), "");
  CNetAcceleratorHelper net(accel.GetAccel());
  EXPECT_EQ(net.GenerateDescription(FALSE), "");

  // Key only.
  CAcceleratorHelper f2("Ctrl+F2");
  EXPECT_EQ(f2.GenerateDescription(TRUE), "F2");
  EXPECT_EQ(CNetAcceleratorHelper("Ctrl+F2").GenerateDescription(TRUE), "F2");
}

TEST(AcceleratorText, RecordConversions) {
  CAcceleratorHelper accel(FALSE);
  EXPECT_FALSE(accel.GetVirtualKeyFlag());
  accel.SetAltControlFlag(TRUE);
  accel.SetShiftControlFlag(TRUE);
  accel.SetShiftControlFlag(FALSE);
  // The record was built without the virtual-key flag, so this call must set it for the flags
  // expected below.
  accel.SetVirtualKeyCode(0x74);
  // The current flags are passed back in, so the result is still FVIRTKEY (1) plus FALT (0x10);
  // the shift flag that was set and cleared leaves no trace.
  accel = tagZEBACCEL{static_cast<BYTE>(accel.GetAccel().fVirt), 0x74, 77};
  const tagZEBACCEL z = accel;
  EXPECT_EQ(z.fVirt, FVIRTKEY | FALT);
  EXPECT_EQ(z.key, 0x74);
  EXPECT_EQ(z.cmd, 77);
  CAcceleratorHelper copy = accel;
  EXPECT_EQ(copy.GenerateDescription(FALSE), "ALT+F5");
}

TEST(AcceleratorArchive, WritesSixBytesAndReadsThemBack) {
  COleStreamFile file;
  ASSERT_TRUE(file.CreateMemoryStream());
  {
    // The storing archive ends with this block, so anything it buffers is in the file before the
    // length is taken.
    CArchive ar(&file, CArchive::store);
    CAcceleratorHelper(ACCEL{FVIRTKEY | FCONTROL, 0x0074, 0xBEEF}).Write(ar);
  }
  EXPECT_EQ(file.GetLength(), 6u);
  file.Seek(0, COleStreamFile::begin);
  BYTE raw[6] = {};
  ASSERT_EQ(file.Read(raw, 6), 6u);
  // Three little-endian 16-bit values: flags 1 | 8 = 0x0009 widened to two bytes, then key 0x0074,
  // then command 0xBEEF as EF BE.
  const BYTE expected[6] = {0x09, 0x00, 0x74, 0x00, 0xEF, 0xBE};
  EXPECT_EQ(0, memcmp(raw, expected, 6));
  file.Seek(0, COleStreamFile::begin);
  CArchive ar(&file, CArchive::load);
  CAcceleratorHelper back;
  back.Read(ar);
  EXPECT_EQ(back.GetAccel().cmd, 0xBEEF);
  EXPECT_EQ(back.GenerateDescription(FALSE), "CTRL+F5");
  // The first read used up the six bytes, so this one meets the end of the file and must throw.
  EXPECT_THROW(back.Read(ar), CArchiveException);
}

TEST(AcceleratorStream, DefaultStreamReadByOlefileAndShortStreamRefused) {
  TempDir dir;
  const std::string path = dir.Path() + "/accel.stg";
  {
    ComPtr<IStorage> stg;
    ASSERT_EQ(StgCreateDocfile(platform::Utf8ToUtf16(path).c_str(),
                               STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &stg),
              S_OK);
    CAcceleratorHelper accel(ACCEL{FVIRTKEY | FSHIFT, 0x2E, 0x0102});
    ASSERT_TRUE(accel.StoreAccelToStg(stg.Get(), ""));
    ASSERT_TRUE(accel.StoreAccelToStg(stg.Get(), "Other"));
    // A damaged record of five bytes.
    ComPtr<IStream> shortStream;
    ASSERT_EQ(stg->CreateStream(u"Short", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &shortStream),
              S_OK);
    ULONG written = 0;
    // The length is given explicitly because the bytes contain zeros; five is one short of a full
    // record.
    ASSERT_EQ(shortStream->Write("\x01\x00\x41\x00\x05", 5, &written), S_OK);
    // The stream was opened for exclusive use, so it is released before the load opens it by name.
    shortStream.Reset();

    CAcceleratorHelper read(ACCEL{0, 0x41, 9});
    EXPECT_FALSE(read.LoadAccelFromStg(stg.Get(), "Short"));
    EXPECT_FALSE(read.LoadAccelFromStg(stg.Get(), "Missing"));
    EXPECT_FALSE(read.LoadAccelFromStg(nullptr, ""));
    EXPECT_EQ(read.GetAccel().key, 0x41) << "a failed load leaves the record";
    // A null stream name is accepted, and this first successful load replaces key 0x41 and command
    // 9.
    ASSERT_TRUE(read.LoadAccelFromStg(stg.Get(), nullptr));
    EXPECT_EQ(read.GenerateDescription(FALSE), "SHIFT+DEL");
    EXPECT_EQ(read.GetAccel().cmd, 0x0102);
    // The commit and the end of this block come before the outside tool opens the file.
    ASSERT_EQ(stg->Commit(0), S_OK);
  }
  // Placed after the load checks, so those run even where the tool is absent.
  KRV_NEED_TOOL(HaveOlefile(), "olefile (python3-olefile)");
  const std::string out = CommandOutput("/usr/bin/python3 -c \"import olefile,sys; o=olefile.OleFileIO(sys.argv[1]); "
                                        "print(o.openstream('Accelerator').read().hex())\" " + path);
  // Flags 1 | 4 = 5 give 0500, key 0x2E gives 2e00 and command 0x0102 gives 0201; print adds the
  // newline.
  EXPECT_EQ(out, "05002e000201\n");
}

}  // namespace
