/*
 * Checks how one line of zan_hub.ids becomes a server entry and how a whole file becomes the
 * table. The first test passes single lines straight to the parser; the second writes a temporary
 * file and reads it back. Neither needs a running broker.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

#include "zan/broker/ZanHub.h"

TEST(ZanHubIds, LineForms) {
  // Reused by every parse below, so the zero checks also prove that counts from an earlier line
  // are cleared.
  zanhpas_ids_entry e;
  ASSERT_TRUE(zanhpas_parse_ids_line("\"LOMA\" \"LOMA_Console\" \"Quendra\" V3.4 PT1 1 PT3 16\n", e));
  EXPECT_STREQ(e.exe, "LOMA_Console");
  EXPECT_EQ(zan_text(e.info.name), "LOMA");
  EXPECT_EQ(zan_text(e.info.vendor), "Quendra");
  EXPECT_EQ(e.info.server_version[0], 3);
  EXPECT_EQ(e.info.server_version[1], 4);
  EXPECT_EQ(e.info.port_count[1], 1);
  EXPECT_EQ(e.info.port_count[3], 16);
  EXPECT_EQ(zan_text(e.info.host), "");
  EXPECT_EQ(zan_text(e.info.port), "");

  // Port types 0 and 64 and above are ignored; counts keep their low 8 bits.
  ASSERT_TRUE(zanhpas_parse_ids_line("\"A\" \"a\" \"V\" V1.2 PT0 5 PT64 3 PT63 257 PT2 4", e));
  for (int t = 0; t < 64; ++t) {
    // 257 is 0x101, whose low 8 bits are 1; PT2 still counts although an ignored PT64 precedes it.
    const int want = t == 63 ? 1 : t == 2 ? 4 : 0;
    EXPECT_EQ(e.info.port_count[t], want) << t;
  }
  // No version part: version 1.0 and no port counts.
  ASSERT_TRUE(zanhpas_parse_ids_line("\"B\" \"b\" \"V\" PT1 1", e));
  EXPECT_EQ(e.info.server_version[0], 1);
  EXPECT_EQ(e.info.server_version[1], 0);
  EXPECT_EQ(e.info.port_count[1], 0);
  // Long names are cut to their fields.
  const std::string longName(40, 'n'), longExe(70, 'x');
  ASSERT_TRUE(zanhpas_parse_ids_line(("\"" + longName + "\" \"" + longExe + "\" \"v\"").c_str(), e));
  EXPECT_EQ(zan_text(e.info.name), std::string(31, 'n'));
  // exe has 64 bytes: 63 characters and the NUL.
  EXPECT_EQ(std::string(e.exe), std::string(63, 'x'));

  EXPECT_FALSE(zanhpas_parse_ids_line("", e));
  EXPECT_FALSE(zanhpas_parse_ids_line("\n", e));
  EXPECT_FALSE(zanhpas_parse_ids_line("# \"A\" \"a\" \"V\" V1.0", e));
  // The # hides the vendor, leaving two of the three required strings.
  EXPECT_FALSE(zanhpas_parse_ids_line("\"A\" \"a\" # \"V\" V1.0", e));
  EXPECT_FALSE(zanhpas_parse_ids_line("\"A\" \"a\" \"V", e));
}

TEST(ZanHubIds, FileKeepsTheFirstSixteenEntries) {
  char path[] = "/tmp/zanidsXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    // The inner scope closes the stream, flushing it before the read.
    std::ofstream f(path);
    f << "# startable servers\n\n";
    for (int i = 0; i < 20; ++i) f << "\"S" << i << "\" \"s" << i << "\" \"Quendra\" V1." << i << " PT1 1\n";
  }
  zanhpas_ids_table table;
  zanhpas_read_ids_file(path, table);
  ASSERT_EQ(table.count, 16);
  EXPECT_EQ(zan_text(table.entries[0].info.name), "S0");
  EXPECT_EQ(zan_text(table.entries[15].info.name), "S15");
  EXPECT_EQ(table.entries[15].info.server_version[1], 15);
  std::remove(path);
  // The table still holds 16 entries here, so a missing file must reset the count.
  zanhpas_read_ids_file(path, table);
  EXPECT_EQ(table.count, 0);
}
