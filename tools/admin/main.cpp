// krvadmin: the administration and diagnostic tool. Batch switches: /ClearCurrentUser,
// /GenReleaseVer[=file] [/Version=text], /GenAdminReport[=file], /PathInfo[=file],
// /CreateUserData [folder], /CreateUserDataCommon, /CreateAppData [folder], /CreateVokData [folder],
// /SetupUserData, /SetupFileAssoc, /CreateFileAssoc; a plain parameter is the location.
#include <signal.h>

#include "tools/admin/ZEBAdministratorApp.h"

int main(int argc, char** argv) {
  // A file that grows past the size limit (ulimit -f) is a failed write, as on a full disk: the
  // report's temporary file is removed and the failure said, where the signal would end the tool
  // with the temporary file left beside its target.
  signal(SIGXFSZ, SIG_IGN);
  CZEBAdministratorApp app(argc, argv);
  if (app.InitInstance()) return app.Run();
  return app.ExitInstance();
}
