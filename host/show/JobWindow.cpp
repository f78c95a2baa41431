/*
 * Turns the words after `show job` into one dialog run against the target and one exit code.
 * OpenJobWindow checks the words and the configuration before it calls WithServer, so a usage
 * error ends there. Inside WithServer the server object is wrapped, a file is loaded for the jobs
 * that need one, and the dialog runs through WindowHost::ShowModal. The empty test branches off to
 * its own dialog, which works on flash module 0.
 */
#include "host/show/JobWindow.h"

#include <cstdio>

#include "components/korvan/ui/ExecCmdDlg.h"
#include "components/korvan/ui/TestEmptyDlg.h"
#include "framework/base/comext/ZEBException.h"
#include "framework/header/ZEBErrorInfoSinkWrapper.h"
#include "host/HostRun.h"

namespace krvhost {

namespace {

struct JobWord {
  const char* word;
  LONG code;
  bool needsFile;
};

// needsFile decides both how many arguments are due and whether OpenFile runs. "empty" is not in
// the table because it has its own dialog and no job code.
constexpr JobWord kJobWords[] = {
    {"program", CExecCmdDlg::JobProgram, true},
    {"erase", CExecCmdDlg::JobEraseChip, false},
    {"verify", CExecCmdDlg::JobVerify, true},
    {"checksum", CExecCmdDlg::JobSectionsCheckSum, true},
};

// `show job empty`: the empty test of the first flash module's sectors. Exit 0 when the dialog
// closed, the host's code otherwise.
int OpenEmptyTestWindow(WindowHost& host, const ShowRequest& request, const Options& options) {
  return WithServer(options, [&](DIZEBKorvan* object) -> int {
    CKorvanWrapper server;
    CFlashModWrapper module;
    try {
      server.Create(object, TRUE);
      if (!server.GetFlashMod(0, module)) {
        std::fprintf(stderr, "krvhost: show: job empty: the target has no flash module\n");
        return kExitSetup;
      }
    } catch (const CZEBException& e) {
      std::fprintf(stderr, "krvhost: show: job empty: %s\n", e.m_strDescription.c_str());
      return kExitSetup;
    }
    CTestEmptyDlg dialog(module, CWnd::FromHandle(request.owner));
    return host.ShowModal([&] { return dialog.DoModal(); });
  });
}

}  // namespace

int OpenJobWindow(WindowHost& host, const ShowRequest& request) {
  const bool emptyTest = request.args.size() == 1 && request.args[0] == "empty";
  const JobWord* job = nullptr;
  if (!request.args.empty())
    for (const JobWord& w : kJobWords)
      if (request.args[0] == w.word) job = &w;
  // "program" alone has 1 argument where 2 are due, and "erase x" has 2 where 1 is due. Past this
  // check job is null only for the empty test, which returns before job is read.
  if (!emptyTest && (job == nullptr || request.args.size() != (job->needsFile ? 2u : 1u))) {
    std::fprintf(stderr, "krvhost: show: job takes program FILE, erase, verify FILE, checksum FILE or empty\n");
    return kExitUsage;
  }
  if (request.config.empty()) {
    std::fprintf(stderr, "krvhost: show: job needs a target configuration (-t CFG or KRV_TARGET)\n");
    return kExitUsage;
  }
  Options options;
  options.config = request.config;
  options.quiet = true;
  if (emptyTest) return OpenEmptyTestWindow(host, request, options);
  if (job->needsFile) options.file = request.args[1];
  return WithServer(options, [&](DIZEBKorvan* object) -> int {
    CKorvanWrapper server;
    CFlashModWrapper noModule;  // a whole-target job
    CZEBErrorInfoSinkWrapper errors;
    try {
      server.Create(object, TRUE);
      // The dialog's error box shows what the server reports during the job.
      if (errors.Create()) server.SetErrorInfoSink(errors);
      if (job->needsFile) server.OpenFile(options.file.c_str(), TRUE, 0, FALSE);
    } catch (const CZEBException& e) {
      std::fprintf(stderr, "krvhost: show: job: %s\n", e.m_strDescription.c_str());
      return kExitSetup;
    }
    CExecCmdDlg dialog(server, noModule, &errors, CWnd::FromHandle(request.owner));
    dialog.JobCode = job->code;
    dialog.ChecksumOnTarget = TRUE;
    const int code = host.ShowModal([&] { return dialog.DoModal(); });
    // The sink is taken back while errors still exists. A failure here does not change the job's
    // answer.
    try {
      server.SetErrorInfoSink(nullptr);
    } catch (const CZEBException&) {
    }
    if (code != kExitDone || host.TakesShot()) return code;
    // The order matters: a cancelled job answers kExitCancelled whatever its ResultCode, and a
    // negative ResultCode wins over the count. A verify with ResultCode 0 and ResultCount 3
    // answers kExitDifferences.
    if (dialog.Cancelled) return kExitCancelled;
    if (dialog.ResultCode < 0) return kExitJobFailed;
    if (job->code == CExecCmdDlg::JobVerify && dialog.ResultCount != 0) return kExitDifferences;
    return kExitDone;
  });
}

}  // namespace krvhost
