// Archives for the zip tests, made by tools nobody here wrote: Python's zipfile and zip(1);
// unzip(1) tells what an entry holds.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "platform/core/Process.h"
#include "tests/support/TempDir.h"

namespace zipsupport {

// Runs a program to its end (bounded) in `folder` (empty: here); true when it exited with 0.
// Its output goes to `output` when given.
inline bool Run(const std::string& program, const std::vector<std::string>& args, const std::string& output = "",
                const std::string& folder = "") {
  platform::Process process;
  if (!output.empty()) process.RedirectOutput(output);
  if (!process.Start(program, args, folder)) return false;
  if (process.Wait(60000) != WAIT_OBJECT_0) {
    process.Terminate();
    return false;
  }
  return process.ExitCode() == 0;
}

inline bool HaveTools() {
  return Run("python3", {"-c", "import zipfile"}) && Run("zip", {"-v"}, "/dev/null") &&
         Run("unzip", {"-v"}, "/dev/null");
}

struct Member {
  std::string name;
  std::string content;
  bool folder = false;
};

// Writes the archive with Python's zipfile, each member stored or deflated; names are kept
// exactly as given.
inline bool MakeZip(const TempDir& temp, const std::string& archive, const std::vector<Member>& members,
                    bool deflate = true) {
  std::vector<std::string> args{
      "-c",
      "import sys, zipfile\n"
      "mode = zipfile.ZIP_DEFLATED if sys.argv[2] == '1' else zipfile.ZIP_STORED\n"
      "with zipfile.ZipFile(sys.argv[1], 'w', mode) as z:\n"
      "    a = sys.argv[3:]\n"
      "    for i in range(0, len(a), 3):\n"
      "        info = zipfile.ZipInfo(a[i])\n"
      "        info.compress_type = mode\n"
      "        if a[i + 2] == '1':\n"
      "            info.external_attr = (0o40755 << 16) | 0x10\n"
      "        z.writestr(info, open(a[i + 1], 'rb').read())\n",
      archive, deflate ? "1" : "0"};
  for (size_t i = 0; i < members.size(); ++i) {
    const std::string content = temp.Write("zip-in/" + std::to_string(i), members[i].content);
    args.insert(args.end(), {members[i].name, content, members[i].folder ? "1" : "0"});
  }
  return Run("python3", args);
}

// What unzip -p gives for the entry.
inline std::string UnzipP(const TempDir& temp, const std::string& archive, const std::string& entry) {
  const std::string out = temp / "unzip-p.out";
  if (!Run("unzip", {"-p", archive, entry}, out)) return "<unzip failed>";
  std::ifstream in(out, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace zipsupport
