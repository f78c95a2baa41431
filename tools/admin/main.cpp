// krvadmin: the administration and diagnostic tool. Batch switches: /ClearCurrentUser,
// /GenReleaseVer[=file] [/Version=text], /GenAdminReport[=file], /PathInfo[=file],
// /CreateUserData [folder], /CreateUserDataCommon, /CreateAppData [folder], /CreateVokData [folder],
// /SetupUserData, /SetupFileAssoc, /CreateFileAssoc; a plain parameter is the location.
#include "tools/admin/ZEBAdministratorApp.h"

int main(int argc, char** argv) {
  CZEBAdministratorApp app(argc, argv);
  if (app.InitInstance()) return app.Run();
  return app.ExitInstance();
}
