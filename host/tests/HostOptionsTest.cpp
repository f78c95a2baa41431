// krvhost's command line: commands, options, the target from the environment and the usage errors.
#include <gtest/gtest.h>

#include "host/HostOptions.h"

namespace {

using krvhost::Command;
using krvhost::Options;
using krvhost::ParseOptions;

// One `o` serves every call below without being reset here, so the checks after a call read fields
// that this call's own arguments set. A new check on a field the call leaves alone would also test
// what an earlier parse left behind.
TEST(HostOptionsTest, CommandsAndOptions) {
  Options o;
  std::string error;
  // `-q` takes no value while `--log-level` does, so `100` belongs to the option and `program` is
  // still found as the command. The null second argument stands for an environment without a
  // target, which is fine because `-t` gives one.
  ASSERT_TRUE(ParseOptions({"-t", "a.cfg", "--set", "AutoErase=0", "--set", "VerifyByCrc=1", "--no-verify", "--log",
                            "k.log", "--log-level", "100", "-q", "program", "x.hex"},
                           nullptr, &o, &error))
      << error;
  EXPECT_EQ(o.command, Command::Program);
  EXPECT_EQ(o.file, "x.hex");
  EXPECT_EQ(o.config, "a.cfg");
  // Repeated `--set` options add up in the order given, each split at its `=` into a pair of
  // strings; the value stays text.
  ASSERT_EQ(o.settings.size(), 2u);
  EXPECT_EQ(o.settings[0], std::make_pair(std::string("AutoErase"), std::string("0")));
  EXPECT_EQ(o.settings[1].second, "1");
  EXPECT_FALSE(o.verify);
  EXPECT_TRUE(o.quiet);
  EXPECT_EQ(o.logFile, "k.log");
  EXPECT_EQ(o.logLevel, 100);

  ASSERT_TRUE(ParseOptions({"--sectors", "0,3-5,1", "erase"}, "env.cfg", &o, &error)) << error;
  EXPECT_EQ(o.command, Command::Erase);
  EXPECT_EQ(o.config, "env.cfg");  // KRV_TARGET when -t is missing
  ASSERT_TRUE(o.sectors.has_value());
  // A range includes both ends, so `3-5` gives 3, 4, 5. The list keeps the order typed and is not
  // sorted: the 1 given last stays last.
  EXPECT_EQ(*o.sectors, (std::vector<long>{0, 3, 4, 5, 1}));

  ASSERT_TRUE(ParseOptions({"-t", "mine.cfg", "--base", "0x8000", "verify", "img.bin"}, "env.cfg", &o, &error));
  EXPECT_EQ(o.config, "mine.cfg");
  EXPECT_EQ(o.base.value(), 0x8000u);
  ASSERT_TRUE(ParseOptions({"--read", "--set", "VerifyByCrc=1", "verify", "img.hex"}, "c.cfg", &o, &error)) << error;
  // `--read` is turned into the setting `VerifyByCrc=0`, placed after the user's own
  // `VerifyByCrc=1`; `back()` checks that order as well as the value.
  EXPECT_EQ(o.settings.back(), std::make_pair(std::string("VerifyByCrc"), std::string("0")));
  for (const char* name : {"checksum", "empty", "protect"}) {
    std::vector<std::string> args = {name};
    // `checksum` gets a FILE here; `empty` and `protect` have to parse without one.
    if (std::string(name) == "checksum") args.push_back("f.hex");
    EXPECT_TRUE(ParseOptions(args, "c.cfg", &o, &error)) << name << ": " << error;
  }
}

TEST(HostOptionsTest, UsageErrors) {
  const struct {
    std::vector<std::string> args;
    // Passed as the environment's target. Most rows give "c" so that a missing configuration
    // cannot be the error reported instead of the one under test.
    const char* target;
    // The whole message, compared exactly: changing the wording in the parser means changing it
    // here.
    const char* error;
  } cases[] = {
      {{}, "c", "no command given"},
      {{"flash"}, "c", "unknown command flash"},
      {{"program"}, "c", "program needs one FILE"},
      {{"erase", "x.hex"}, "c", "erase takes no FILE"},
      {{"erase"}, nullptr, "no target configuration: give -t CFG or set KRV_TARGET"},
      {{"-t"}, nullptr, "option -t needs a value"},
      {{"--frob", "erase"}, "c", "unknown option --frob"},
      {{"--base", "0x1FFFFFFFF", "program", "a"}, "c", "--base: not an address: 0x1FFFFFFFF"},
      {{"--base", "-4", "program", "a"}, "c", "--base: not an address: -4"},
      {{"--base", "0", "erase"}, "c", "--base needs a command with a FILE"},
      {{"--sectors", "3-1", "erase"}, "c", "--sectors: not a list of sector indexes: 3-1"},
      {{"--sectors", "1,,2", "erase"}, "c", "--sectors: not a list of sector indexes: 1,,2"},
      {{"--sectors", "1", "program", "a"}, "c", "--sectors goes with erase, empty and protect"},
      {{"--set", "=1", "erase"}, "c", "--set: expected NAME=VALUE, got =1"},
      {{"--no-verify", "erase"}, "c", "--no-verify goes with program"},
      {{"--read", "program", "a"}, "c", "--read goes with verify"},
      {{"--log-level", "5", "erase"}, "c", "--log-level needs --log"},
  };
  for (const auto& c : cases) {
    // A fresh `Options` for each row, so no refused command line can influence the next one.
    Options o;
    std::string error;
    EXPECT_FALSE(ParseOptions(c.args, c.target, &o, &error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace

namespace {

TEST(HostOptionsTest, ShowCommand) {
  using krvhost::ParseShowOptions;
  using krvhost::ShowOptions;
  EXPECT_TRUE(krvhost::IsShowCommand({"-t", "a.cfg", "show", "about"}));
  // Finding the command means knowing which options take a value: a plain search for the word
  // `show` would wrongly accept this line.
  EXPECT_FALSE(krvhost::IsShowCommand({"-t", "show", "erase"}));  // "show" is -t's value here
  ShowOptions o;
  std::string error;
  // The window's own ARGS may look like options; --shot is the host's wherever it stands after NAME.
  ASSERT_TRUE(ParseShowOptions({"-t", "a.cfg", "show", "sectors", "-x", "--shot", "s.png", "7"}, "env.cfg", &o, &error))
      << error;
  EXPECT_EQ(o.name, "sectors");
  // `--shot` and its value are taken out from between the window's arguments, and the rest keep
  // their order.
  EXPECT_EQ(o.args, (std::vector<std::string>{"-x", "7"}));
  EXPECT_EQ(o.shot, "s.png");
  EXPECT_EQ(o.config, "a.cfg");
  // Listing the names works without any target configuration.
  ASSERT_TRUE(ParseShowOptions({"show", "--list"}, nullptr, &o, &error));
  EXPECT_TRUE(o.list);
  ASSERT_TRUE(ParseShowOptions({"show", "about"}, "env.cfg", &o, &error));
  EXPECT_EQ(o.config, "env.cfg");
  EXPECT_TRUE(o.jobOptions.empty());
  // Job options before `show` (for the log window's jobs), values that look like words too.
  EXPECT_TRUE(krvhost::IsShowCommand({"--set", "show=1", "-q", "-t", "a.cfg", "show", "logwin"}));
  EXPECT_FALSE(krvhost::IsShowCommand({"--set", "show"}));
  ASSERT_TRUE(ParseShowOptions({"--set", "show=1", "-q", "-t", "a.cfg", "--base", "0", "show", "logwin"}, nullptr, &o,
                               &error))
      << error;
  EXPECT_EQ(o.name, "logwin");
  EXPECT_EQ(o.config, "a.cfg");
  // `-t` and its value go to `config` and are left out here; the other options stay as separate
  // words in their order, ready to be parsed again.
  EXPECT_EQ(o.jobOptions, (std::vector<std::string>{"--set", "show=1", "-q", "--base", "0"}));
  // In the second row `a.png` is used up as the value of `--shot`, so it does not count as the
  // NAME.
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"show"}, "show needs a NAME (krvhost show --list names them)"},
      {{"show", "--shot", "a.png"}, "show needs a NAME (krvhost show --list names them)"},
      {{"show", "about", "--shot"}, "option --shot needs a value"},
      {{"show", "about", "--shot", "a.png", "--shot", "b.png"}, "show: --shot given twice"},
      {{"show", "--list", "about"}, "show --list takes nothing more"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(ParseShowOptions(c.args, nullptr, &o, &error)) << c.error;
    // `error` is shared by all rows, so each failure has to replace the text and not append to it.
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
