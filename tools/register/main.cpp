// register: registers or unregisters the suite's components of a folder and brings the suite's
// registry entries up to date (register [/a] [/u] [/s] [/w] [/RegOle] [/NoUnregOld] [path]).
#include "tools/register/RegisterApp.h"

int main(int argc, char** argv) {
  CRegisterApp app(argc, argv);
  if (app.InitInstance()) return app.Run();
  return app.ExitInstance();
}
