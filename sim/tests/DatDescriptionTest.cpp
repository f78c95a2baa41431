// krvdatgen: the description format read into the writer's tree, the section CRC, the refusals
// with their line numbers, and the program's exit codes. That the written files read back
// through the system's data-file storage is checked next to that storage's tests.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "sim/gen/DatDescription.h"
#include "tests/support/TempDir.h"
#include "tests/support/ProgramRun.h"

namespace sim::dat {
namespace {

// The description is parsed into a tree and compared in written form with a tree built by hand.
// Both sides go through File, so a layout mistake would show up equally in both; the literal bytes
// at the end pin the layout itself.
TEST(DatDescriptionTest, EveryTypeAndTheKeyOrder) {
  TempDir dir;
  dir.Write("img/a.bin", "abcde");
  // The section list below names this file by its full path and img/a.bin by a path relative to
  // the directory given to ParseDescription, so both ways of finding a file are covered.
  const std::string absolute = dir.Write("b.bin", std::string("\x01\x02", 2));
  // The Name line ends in CR LF and has spaces at both ends: the carriage return goes, the two
  // spaces after "c" stay, and the semicolon inside the value starts no comment. [/] returns to
  // the root after a nested section, and [Types/ARM/CMSIM] later adds to a key that was left
  // earlier.
  const std::string text =
      "; comment\r\n"
      "# another\n"
      "[Types]\n"
      "[Types/ARM]\n"
      "  Name  =  str:a, b; c  \r\n"
      "Empty = str:\n"
      "\n"
      "[/]\n"
      "Signature = str:ZEB_TYPES_1.0\n"
      "Neg = int:-5\n"
      "Top = int:0xFFFFFFFF\n"
      "Pi = double:3.25\n"
      "Blob = bin:00ff10\n"
      "None = bin:\n"
      "Image = seclist:0x2000:img/a.bin; 0x100:" + absolute + "\n"
      "[Types/ARM/CMSIM]\n"
      "[Cores]\n";
  std::vector<Node> root;
  std::string error;
  ASSERT_TRUE(ParseDescription(text, dir.Path(), &root, &error)) << error;
  // Children stand in the order of their first appearance, so Types stays first although CMSIM
  // joins it late. Integers are held in 64 bits: -5 is sign-extended to 0xFFFFFFFFFFFFFFFB, while
  // 0xFFFFFFFF is not taken for -1.
  const std::vector<Node> expected = {
      Node::Key("Types", {Node::Key("ARM", {Node::String("Name", "a, b; c  "), Node::String("Empty", ""),
                                             Node::Key("CMSIM", {})})}),
      Node::String("Signature", "ZEB_TYPES_1.0"),
      Node::Int64("Neg", static_cast<uint64_t>(-5)),
      Node::Int64("Top", 0xFFFFFFFFu),
      Node::Double("Pi", 3.25),
      Node::Binary("Blob", std::string("\x00\xff\x10", 3)),
      Node::Binary("None", ""),
      Node::Sections("Image", {{0x2000, "abcde"}, {0x100, std::string("\x01\x02", 2)}}),
      Node::Key("Cores", {}),
  };
  EXPECT_EQ(File(root), File(expected));

  // The records as the layout gives them: header, root record, the first entry (a key).
  const std::string bytes = File(expected);
  // The explicit lengths here and below matter: a std::string made from a bare literal would end
  // at the first zero byte.
  EXPECT_EQ(bytes.substr(0, 24), std::string("ZEBDAT01\x00\x00\x34\x12", 12) + std::string(12, '\0'));
  // The offset 0x28 is 40: 4 bytes of count and marker plus nine 4-byte entries. It counts from
  // the start of the root record at 24, which is why the next check looks at 24 + 40.
  EXPECT_EQ(bytes.substr(24, 8), std::string("\x09\x00\x78\x56\x28\x00\x00\x00", 8));  // 9 children, first at 4 + 36
  EXPECT_EQ(bytes.substr(24 + 40, 24), std::string("\x00\x00\x34\x12\0\0\0\0\x08\0\0\0\0\0\0\0Types\0\0\0", 24));
}

TEST(DatDescriptionTest, SectionRecordsCarryTheSignatureCrc) {
  // The second case shows the polynomial at work: the little-endian words are 0x8000 and 0, so the
  // first sets the top bit, and the second step shifts it out and leaves 0x6003. The single byte
  // shows that an odd tail is padded with zero to the word 0x0001.
  const struct {
    std::string data;
    uint16_t crc;
  } cases[] = {{"123456789", 0xEA0D}, {std::string("\x00\x80\x00\x00", 4), 0x6003}, {"\x01", 0x0001}};
  for (const auto& c : cases) EXPECT_EQ(SectionCrc(c.data), c.crc) << c.data;
  // size, start, CRC, marker, reserved, then the bytes padded to 4.
  EXPECT_EQ(Node::Sections("S", {{0x1000, "123456789"}}).value,
            std::string("\x01\0\0\0\x09\0\0\0\x00\x10\0\0\x0D\xEA\xCD\xAB\0\0\0\0", 20) + "123456789" + std::string(3, '\0'));
}

TEST(DatDescriptionTest, FaultsAreRefusedWithTheirLine) {
  TempDir dir;
  dir.Write("empty.bin");
  dir.Write("four.bin", "1234");
  // Names are compared without regard to case, values and keys share one set of names, and the
  // message quotes the later spelling. Limits are tested just past the edge: four bytes at
  // 0xFFFFFFFE would end at 0x100000002, and a section at 0x103 hits the last byte of the one at
  // 0x100 to 0x103.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"Name = str:x\n", "line 1: a value before the first section"},
      {"[A]\n[B/C]\n", "line 2: the parent of [B/C] has no section before it"},
      {"[A]\n[a]\n", "line 2: the name \"a\" is given twice in one key"},
      {"[A]\nx = int:1\nX = str:y\n", "line 3: the name \"X\" is given twice in one key"},
      {"[A]\nB = int:1\n[A/b]\n", "line 3: the name \"b\" is given twice in one key"},
      {"[/]\n[/]\n", "line 2: the section [/] is given twice"},
      {"[A//B]\n", "line 1: an empty key name in [A//B]"},
      {"[]\n", "line 1: an empty key name in []"},
      {"[A] x\n", "line 1: a section line must end with ']'"},
      {"[A]\n\n; c\nnothing here\n", "line 4: expected NAME = TYPE:VALUE"},
      {"[A]\n = int:1\n", "line 2: a value without a name"},
      {"[A]\nx = 5\n", "line 2: the value of \"x\" has no TYPE:"},
      {"[A]\nx = long:5\n", "line 2: \"x\": unknown type \"long\""},
      {"[A]\nx = int:0x100000000\n", "line 2: \"x\": not a 32-bit number"},
      {"[A]\nx = int:-2147483649\n", "line 2: \"x\": not a 32-bit number"},
      {"[A]\nx = int:12z\n", "line 2: \"x\": not a 32-bit number"},
      {"[A]\nx = int:\n", "line 2: \"x\": not a 32-bit number"},
      {"[A]\nx = double:1.5.2\n", "line 2: \"x\": not a decimal number"},
      {"[A]\nx = double:inf\n", "line 2: \"x\": not a decimal number"},
      {"[A]\nx = bin:abc\n", "line 2: \"x\": binary values are hex digits"},
      {"[A]\nx = bin:zz\n", "line 2: \"x\": binary values are hex digits"},
      {"[A]\nx = seclist:0x100\n", "line 2: \"x\": expected START:FILE"},
      {"[A]\nx = seclist:0x100:missing.bin\n", "line 2: \"x\": cannot read "},
      {"[A]\nx = seclist:0x100:empty.bin\n", "line 2: \"x\": " + dir.Path() + "/empty.bin is empty"},
      {"[A]\nx = seclist:0xFFFFFFFE:four.bin\n", "line 2: \"x\": " + dir.Path() + "/four.bin ends past 4 GiB"},
      {"[A]\nx = seclist:0x100:four.bin;0x103:four.bin\n", "line 2: \"x\": the sections at 256 and 259 overlap"},
      {"\xEF\xBB\xBF[A]\n", "line 1: a byte order mark"},
      {"[A]\nx = str:a" + std::string(1, '\0') + "b\n", "line 2: a zero byte in the line"},
  };
  for (const auto& c : cases) {
    std::vector<Node> root;
    std::string error;
    EXPECT_FALSE(ParseDescription(c.text, dir.Path(), &root, &error)) << c.text;
    // Compares just the beginning, because some messages go on with a path or the refused text
    // that the table leaves out.
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.text;
  }
  // The last section that fits: 4 bytes up to 0xFFFFFFFF.
  std::vector<Node> root;
  std::string error;
  EXPECT_TRUE(ParseDescription("[A]\nx = seclist:0xFFFFFFFC:four.bin\n", dir.Path(), &root, &error)) << error;
}

TEST(DatDescriptionTest, ProgramWritesOrRefusesWithoutOutput) {
  TempDir dir;
  const std::string good = dir.Write("good.txt", "[/]\nSignature = str:S\n");
  // The fault sits in the last line, after a valid value, so the refusal comes when part of the
  // tree could already have been read.
  const std::string bad = dir.Write("bad.txt", "[/]\nSignature = str:S\nCount = int:many\n");
  // Runs the built program in the temporary directory, hands its error output back through err and
  // returns the exit code.
  auto run = [&](const std::vector<std::string>& args, std::string* err) {
    std::vector<std::string> all = {KRV_BIN_DIR "/krvdatgen"};
    all.insert(all.end(), args.begin(), args.end());
    const krvtest::ProgramRun ran = krvtest::RunProgramIn(all, dir.Path(), 60);
    *err = ran.err;
    return ran.code;
  };
  std::string err;
  EXPECT_EQ(run({"--in", good, "--out", dir.Path() + "/good.dat"}, &err), 0) << err;
  // The output must equal the bytes File gives for the same tree, so nothing that varies from run
  // to run can be in it.
  EXPECT_EQ(ReadAll(dir / "good.dat"), File({Node::String("Signature", "S")}));
  EXPECT_EQ(run({"--in", bad, "--out", dir.Path() + "/bad.dat"}, &err), 1);
  // Here the whole message is compared, including the input path as given and the refused text.
  EXPECT_EQ(err, "krvdatgen: " + bad + ": line 3: \"Count\": not a 32-bit number: many\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "bad.dat"));
  // A refusal must not leave a temporary file beside the output either.
  EXPECT_FALSE(std::filesystem::exists(dir / "bad.dat.tmp"));
  // A missing --out is a usage error with code 2, kept apart from code 1 for a description that
  // was refused.
  EXPECT_EQ(run({"--in", good}, &err), 2);
  EXPECT_NE(err.find("usage: krvdatgen"), std::string::npos) << err;
}

// Several descriptions make one file: shared keys merge, equal values stay once, a value that
// differs between them is refused with its path.
TEST(DatDescriptionTest, SeveralDescriptionsMergeIntoOneFile) {
  TempDir dir;
  const std::string a = dir.Write("a.txt", "[/]\nSignature = str:S\n\n[Lib]\n\n[Lib/A.Def]\nCount = int:1\n");
  // The key is spelled lib here and Lib in the first file. They merge into one key under the
  // spelling that came first, holding both A.Def and B.Def.
  const std::string b = dir.Write("b.txt", "[/]\nSignature = str:S\n\n[lib]\n\n[lib/B.Def]\nCount = int:2\n");
  const std::string c = dir.Write("c.txt", "[/]\nSignature = str:T\n");
  const std::string out = dir.Path() + "/merged.dat";
  std::string error;
  ASSERT_TRUE(GenerateDatFile(std::vector<std::string>{a, b}, out, &error)) << error;
  EXPECT_EQ(ReadAll(out),
            File({Node::String("Signature", "S"), Node::Key("Lib", {Node::Key("A.Def", {Node::Int64("Count", 1)}),
                                                                    Node::Key("B.Def", {Node::Int64("Count", 2)})})}));
  EXPECT_FALSE(GenerateDatFile(std::vector<std::string>{a, c}, dir.Path() + "/clash.dat", &error));
  // The message names the later file, where the conflict came to light, and the value's path from
  // the root.
  EXPECT_EQ(error, c + ": /Signature differs between the descriptions");
  EXPECT_FALSE(std::filesystem::exists(dir / "clash.dat"));
  const krvtest::ProgramRun run =
      krvtest::RunProgramIn({KRV_BIN_DIR "/krvdatgen", "--in", a, "--in", b, "--out", dir.Path() + "/program.dat"},
                            dir.Path(), 60);
  EXPECT_EQ(run.code, 0) << run.err;
  // Repeating --in must give the same bytes as passing the list to GenerateDatFile directly.
  EXPECT_EQ(ReadAll(dir / "program.dat"), ReadAll(out));
}

}  // namespace
}  // namespace sim::dat
