// Line handling shared by the two text record readers: over-long lines that the reader would
// skip, and the line end (LF or CR LF), which is never part of the record.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "framework/seclist/IntelHexReader.h"
#include "framework/seclist/MotorolaSreReader.h"
#include "framework/seclist/tests/SeclistTestUtil.h"

using namespace SectionList;

namespace {

enum class Format { Hex, Sre };

const char* Name(Format f) { return f == Format::Hex ? "hex" : "sre"; }

tagError ReadAs(Format f, const std::string& text, int lenient) {
  CSectionList list;
  if (f == Format::Hex)
    return seclist_test::ReadText<CIntelHexReader>(list, text, 1, ADD_JOIN, lenient).error;
  return seclist_test::ReadText<CMotorolaSreReader>(list, text, 1, ADD_JOIN, lenient).error;
}

// Two data records, one before and one after the line under test, and the end of the file.
struct Frame {
  const char* before;
  const char* after;
  const char* end;
};
const Frame kHexFrame{":0400100001020304E2", ":0400200001020304D2", ":00000001FF"};
const Frame kSreFrame{"S107001001020304DE", "S107002001020304CE", "S9030000FC"};

std::string Join(std::initializer_list<std::string> lines, const char* eol) {
  std::string text;
  for (const auto& line : lines) text += line + eol;
  return text;
}

struct SkippedLine {
  Format format;
  const char* what;
  const char* line;
};

}  // namespace

// Every record kind the reader steps over, made longer than a line may be: the rest of the
// line cannot be read, so the read fails instead of ending early and dropping the record that
// follows, whatever the line ends and the mode.
TEST(TextRecordLines, OverlongSkippedRecordIsAnError) {
  const SkippedLine cases[] = {
      {Format::Hex, "comment", "# a comment"},
      {Format::Hex, "extended segment address", ":020000021000EC"},
      {Format::Hex, "extended linear address", ":020000040000FA"},
      {Format::Hex, "data record without data", ":00001000F0"},
      {Format::Sre, "comment", "# a comment"},
      {Format::Sre, "S0 header", "S00600004844521B"},
      {Format::Sre, "S5 record count", "S5030000FC"},
      {Format::Sre, "S6 record count", "S604000001FA"},
      {Format::Sre, "S1 without data", "S1030010EC"},
      {Format::Sre, "S2 without data", "S204000010EB"},
      {Format::Sre, "S3 without data", "S30500000010EA"},
  };
  for (const auto& c : cases) {
    const Frame& frame = c.format == Format::Hex ? kHexFrame : kSreFrame;
    std::string longLine = c.line;
    longLine.append(700 - longLine.size(), ' ');
    for (const char* eol : {"\n", "\r\n"}) {
      for (int lenient : {0, 1}) {
        SCOPED_TRACE(std::string(Name(c.format)) + " " + c.what + (eol[0] == '\r' ? " CRLF" : " LF") +
                     (lenient ? " lenient" : " strict"));
        // The line itself, at normal length, is read and stepped over.
        EXPECT_EQ(ERR_NONE, ReadAs(c.format, Join({frame.before, c.line, frame.after, frame.end}, eol), lenient));
        EXPECT_EQ(ERR_INVALID_STREAM,
                  ReadAs(c.format, Join({frame.before, longLine, frame.after, frame.end}, eol), lenient));
      }
    }
  }
}

// A text whose first line is too long to be a record and that holds no record before it is no
// text of the format (so the automatic reader goes on to the other formats).
TEST(TextRecordLines, OverlongLineBeforeAnyRecord) {
  for (Format f : {Format::Hex, Format::Sre}) {
    const Frame& frame = f == Format::Hex ? kHexFrame : kSreFrame;
    for (int lenient : {0, 1}) {
      SCOPED_TRACE(std::string(Name(f)) + (lenient ? " lenient" : " strict"));
      EXPECT_EQ(ERR_INVALID_FILE_TYPE, ReadAs(f, std::string(2000, '\x55'), lenient));
      EXPECT_EQ(ERR_INVALID_FILE_TYPE, ReadAs(f, Join({std::string(700, '#'), frame.before, frame.end}, "\n"), lenient));
    }
  }
}

// A record one character short is refused as too short in CR LF files as in LF files: the
// carriage return is no record character.
TEST(TextRecordLines, LineEndIsNoRecordCharacter) {
  struct Case {
    Format format;
    const char* what;
    const char* line;
  };
  const Case cases[] = {
      {Format::Hex, "checksum digit missing", ":0400100001020304E"},
      {Format::Hex, "data digit missing", ":040010000102030E2"},
      {Format::Sre, "checksum digit missing", "S107001001020304D"},
      {Format::Sre, "data digit missing", "S10700100102030DE"},
  };
  for (const auto& c : cases) {
    const Frame& frame = c.format == Format::Hex ? kHexFrame : kSreFrame;
    for (const char* eol : {"\n", "\r\n"}) {
      for (int lenient : {0, 1}) {
        SCOPED_TRACE(std::string(Name(c.format)) + " " + c.what + (eol[0] == '\r' ? " CRLF" : " LF") +
                     (lenient ? " lenient" : " strict"));
        EXPECT_EQ(ERR_INVALID_RECORD, ReadAs(c.format, Join({frame.before, c.line, frame.end}, eol), lenient));
      }
    }
  }
}

// The longest line the reader takes whole holds the same characters before either line end.
TEST(TextRecordLines, FullLengthLineInBothStyles) {
  for (Format f : {Format::Hex, Format::Sre}) {
    const Frame& frame = f == Format::Hex ? kHexFrame : kSreFrame;
    std::string full = frame.before;
    full.append(text::kLineChars - full.size(), ' ');
    for (const char* eol : {"\n", "\r\n"}) {
      SCOPED_TRACE(std::string(Name(f)) + (eol[0] == '\r' ? " CRLF" : " LF"));
      EXPECT_EQ(ERR_NONE, ReadAs(f, Join({full, frame.after, frame.end}, eol), 0));
      std::string over = full + " ";
      EXPECT_EQ(ERR_INVALID_STREAM, ReadAs(f, Join({over, frame.after, frame.end}, eol), 0));
    }
  }
}

namespace {

// The text of list as written by the format's writer with 16 bytes per record, LF line ends.
std::string WrittenText(Format f, CSectionList& list) {
  std::ostringstream out;
  if (f == Format::Hex)
    EXPECT_EQ(ERR_NONE, CIntelHexWriter().WriteStream(list, 16, out));
  else
    EXPECT_EQ(ERR_NONE, CMotorolaSreWriter().WriteStream(list, 16, out));
  return out.str();
}

// The value of a character pair by the digit rule of the readers, written out on its own.
BYTE PairValue(char high, char low) {
  auto digit = [](char ch) {
    const unsigned c = static_cast<unsigned char>(ch);
    if (c & 0x40) return (c & 0x0F) + 9;
    return (c & 0x30) == 0x30 ? c & 0x0F : 0u;
  };
  return static_cast<BYTE>((digit(high) << 4) | digit(low));
}

struct HexRecordSteps : CIntelHexReader {
  using CIntelHexReader::NextLine;
};

}  // namespace

// Texts far longer than one read of the line reader, in both line end styles, with a leading
// comment of every length up to beyond a record line and full-length lines among the records:
// every record and line end falls on the edge of a read somewhere, and each is read whole.
TEST(TextRecordLines, TextsLongerThanAReadBlock) {
  const std::vector<BYTE> image = seclist_test::Pattern(0x4800, 3);
  for (Format f : {Format::Hex, Format::Sre}) {
    CSectionList source;
    ASSERT_EQ(ERR_NONE, source.AddSection(0x10000, ULONG(image.size()), image.data(), ADD_JOIN));
    std::istringstream written(WrittenText(f, source));
    std::string records;
    ULONG lines = 0;
    for (std::string line; std::getline(written, line); ++lines) {
      // Every fifth line is padded with blanks to the longest line the readers take whole.
      if (lines % 5 == 2) line.append(text::kLineChars - line.size(), ' ');
      records += line + "\n";
    }
    ASSERT_GT(records.size(), 100000u);
    for (const char* eol : {"\n", "\r\n"}) {
      std::string body = records;
      if (eol[1]) {
        body.clear();
        for (char c : records) c == '\n' ? body += "\r\n" : body += c;
      }
      for (size_t comment = 0; comment < 48; ++comment) {
        SCOPED_TRACE(std::string(Name(f)) + (eol[1] ? " CRLF" : " LF") + " comment " + std::to_string(comment));
        CSectionList list;
        const std::string input = "#" + std::string(comment, '-') + eol + body;
        auto result = f == Format::Hex ? seclist_test::ReadText<CIntelHexReader>(list, input, 1, ADD_JOIN, 0)
                                       : seclist_test::ReadText<CMotorolaSreReader>(list, input, 1, ADD_JOIN, 0);
        ASSERT_EQ(ERR_NONE, result.error);
        // The S-record reader reads on to the end of the text, where it finds no more line.
        EXPECT_EQ(f == Format::Hex ? lines + 1 : lines + 2, result.line);
        ASSERT_EQ((std::vector<seclist_test::Range>{{0x10000, ULONG(image.size()), true}}), seclist_test::Ranges(list));
        ASSERT_EQ(image, seclist_test::Bytes(list, 0x10000, ULONG(image.size())));
      }
    }
  }
}

// Without the checksum check every character pair of a data field gives the value of the digit
// rule, whatever the characters: records of many lengths, their characters running through
// every value but the line feed.
TEST(TextRecordLines, LenientDataFollowsTheDigitRule) {
  for (Format f : {Format::Hex, Format::Sre}) {
    SCOPED_TRACE(Name(f));
    std::string text;
    std::vector<BYTE> expected;
    unsigned next = 0;
    for (ULONG count : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 23u, 24u, 31u, 32u, 33u, 100u, 250u, 250u, 250u}) {
      std::string data;
      for (ULONG i = 0; i < 2 * count; ++i) {
        char c = static_cast<char>(next++ % 256);
        data += c == '\n' ? static_cast<char>(next++ % 256) : c;
      }
      char head[16];
      if (f == Format::Hex)
        std::snprintf(head, sizeof head, ":%02X%04X00", unsigned(count), unsigned(expected.size()));
      else
        std::snprintf(head, sizeof head, "S1%02X%04X", unsigned(count + 3), unsigned(expected.size()));
      text += head + data + "00\n";
      for (ULONG i = 0; i < count; ++i) expected.push_back(PairValue(data[2 * i], data[2 * i + 1]));
    }
    text += f == Format::Hex ? ":00000001FF\n" : "S9030000FC\n";
    CSectionList list;
    auto result = f == Format::Hex ? seclist_test::ReadText<CIntelHexReader>(list, text, 1, ADD_JOIN, 1)
                                   : seclist_test::ReadText<CMotorolaSreReader>(list, text, 1, ADD_JOIN, 1);
    ASSERT_EQ(ERR_NONE, result.error);
    ASSERT_EQ((std::vector<seclist_test::Range>{{0, ULONG(expected.size()), true}}), seclist_test::Ranges(list));
    EXPECT_EQ(expected, seclist_test::Bytes(list, 0, ULONG(expected.size())));
    // Checked, the same records are refused for their checksums.
    CSectionList strict;
    auto checked = f == Format::Hex ? seclist_test::ReadText<CIntelHexReader>(strict, text, 1, ADD_JOIN, 0)
                                    : seclist_test::ReadText<CMotorolaSreReader>(strict, text, 1, ADD_JOIN, 0);
    EXPECT_EQ(ERR_INVALID_CHECKSUM, checked.error);
  }
}

// The readers take from a stream only the lines they read: after the end record of an Intel
// hex text, and after each record handed out one at a time, the stream goes on with the next
// line.
TEST(TextRecordLines, StreamGoesOnAfterTheLinesRead) {
  const std::string records = ":0400100001020304E2\n:0400200001020304D2\n:00000001FF\n";
  for (int readData : {0, 1}) {
    SCOPED_TRACE(readData);
    std::istringstream in(records + "after the end\n");
    CSectionList list;
    CIntelHexReader reader;
    ASSERT_EQ(ERR_NONE, reader.ReadStreamExt(list, in, readData, ADD_JOIN, 0));
    std::string rest;
    EXPECT_TRUE(std::getline(in, rest));
    EXPECT_EQ("after the end", rest);
  }

  std::istringstream in(records + "after the end\n");
  HexRecordSteps reader;
  ULONG address = 0, count = 0;
  BYTE data[256];
  for (ULONG expected : {0x10u, 0x20u}) {
    EXPECT_EQ(ERR_NONE, reader.NextLine(in, address, count, data, sizeof data, 0));
    EXPECT_EQ(expected, address);
    EXPECT_EQ(4u, count);
  }
  EXPECT_EQ(ERR_NONE, reader.NextLine(in, address, count, data, sizeof data, 0));
  EXPECT_EQ(0u, count);
  std::string rest;
  EXPECT_TRUE(std::getline(in, rest));
  EXPECT_EQ("after the end", rest);
}
