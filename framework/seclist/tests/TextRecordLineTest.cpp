// Line handling shared by the two text record readers: over-long lines that the reader would
// skip, and the line end (LF or CR LF), which is never part of the record.
#include <gtest/gtest.h>

#include <string>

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
