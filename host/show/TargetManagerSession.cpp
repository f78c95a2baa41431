/*
 * Loads a target configuration through the target manager and leads from there to the target
 * interface of a master core. Load must have succeeded before MasterCore is called, because it
 * creates the manager and fills the `mcu` that MasterCore starts from. The session's destructor
 * disconnects and cleans up the manager. ConfiguredCoreType stands apart: it asks the target
 * information database directly and needs no session.
 */
#include "host/show/TargetManagerSession.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "framework/base/comext/ZEBErrorInfoSinkImpl.h"
#include "interfaces/ZEBTargbase.h"
#include "platform/com/Bstr.h"
#include "platform/com/Runtime.h"
#include "platform/com/Variant.h"

namespace krvhost {

// Disconnects before cleaning up, and detaches the error sink last, so errors raised by either
// step still have a sink to go to. After a failed Create there is no manager and nothing to do.
TargetManagerSession::~TargetManagerSession() {
  if (!manager) return;
  VARIANT_BOOL done = VARIANT_FALSE;
  manager->DisconnectAll(VARIANT_FALSE, &done);
  manager->Cleanup();
  platform::ComPtr<IZEBErrorInfoSource> source;
  if (errors && SUCCEEDED(manager->QueryInterface(IID_PPV_ARGS(&source))) && source) source->SetErrorInfoSink(nullptr);
}

// The error sink is optional in both senses: a manager that offers no error source, or a sink that
// cannot be made, still answers true.
bool TargetManagerSession::Create(bool errorSink) {
  CoInitialize(nullptr);
  if (FAILED(platform::CreateInstanceByProgId(kTargetManagerProgId, &manager)) || !manager) {
    std::fprintf(stderr, "krvhost: show: %s cannot be created (nothing registered?)\n", kTargetManagerProgId);
    return false;
  }
  platform::ComPtr<IZEBErrorInfoSource> source;
  if (errorSink && SUCCEEDED(manager->QueryInterface(IID_PPV_ARGS(&source))) && source &&
      SUCCEEDED(CoZEBErrorInfoSinkImpl::CreateInstance(&errors)))
    source->SetErrorInfoSink(errors.Get());
  return true;
}

bool CoreSession::Load(const ShowRequest& request) {
  if (!Create(false)) return false;
  VARIANT_BOOL done = VARIANT_FALSE;
  platform::ComPtr<IDispatch> target, first;
  platform::ComPtr<DIZEBTarget> targetItf;
  platform::ComPtr<IZEBMcu> mcuCustom;
  // The steps depend on each other in this order, and the first that fails ends the chain. Most
  // are compared with S_OK, so S_FALSE is a failure too. The first MCU is asked for two
  // interfaces: `mcu` is kept for MasterCore, `mcuCustom` serves just to load the target
  // interfaces.
  if (manager->Init(platform::Variant(), &done) != S_OK ||
      manager->AddTarget(platform::Variant(request.config), platform::Variant(), &target) != S_OK ||
      FAILED(target->QueryInterface(IID_PPV_ARGS(&targetItf))) ||
      targetItf->GetMcu(platform::Variant(LONG{0}), &first) != S_OK || !first ||
      FAILED(first->QueryInterface(IID_PPV_ARGS(&mcu))) || FAILED(first->QueryInterface(IID_PPV_ARGS(&mcuCustom))) ||
      FAILED(mcuCustom->LoadTargIntfs())) {
    std::fprintf(stderr, "krvhost: show: %s: %s: the target could not be loaded\n", request.name.c_str(),
                 request.config.c_str());
    return false;
  }
  return true;
}

// Starts at core 0 and moves to its master when that core says it is not one itself. Answers null,
// with an error line, when any needed step fails.
platform::ComPtr<IDispatch> CoreSession::MasterCore(const ShowRequest& request, bool connect, const char* mode) {
  platform::ComPtr<IDispatch> first, master, targIntf;
  platform::ComPtr<DIZEBCore> core;
  if (mcu->GetCore(platform::Variant(LONG{0}), &first) != S_OK || !first ||
      FAILED(first->QueryInterface(IID_PPV_ARGS(&core)))) {
    std::fprintf(stderr, "krvhost: show: %s: %s has no core\n", request.name.c_str(), request.config.c_str());
    return nullptr;
  }
  // Preset to true, so a core that cannot answer is used as it is.
  VARIANT_BOOL isMaster = VARIANT_TRUE;
  if (core->IsMaster(&isMaster) == S_OK && isMaster == VARIANT_FALSE && core->GetMaster(&master) == S_OK && master) {
    core = nullptr;
    // If the master lacks this interface, `core` stays null and the check below reports it.
    master->QueryInterface(IID_PPV_ARGS(&core));
  }
  VARIANT_BOOL connected = VARIANT_FALSE;
  // A null mode sends the number 1 in place of a text.
  const platform::Variant connectMode = mode ? platform::Variant(mode) : platform::Variant(LONG{1});
  // Without `connect` the Connect call is skipped, but a target interface is still required. A
  // Connect that returns S_OK with a false result counts as failed.
  if (!core || (connect && (core->Connect(connectMode, &connected) != S_OK || !connected)) ||
      core->GetTargIntf(&targIntf) != S_OK || !targIntf) {
    std::fprintf(stderr, "krvhost: show: %s: the target of %s could not be %s\n", request.name.c_str(),
                 request.config.c_str(), connect ? "connected" : "loaded");
    return nullptr;
  }
  return targIntf;
}

// Gives the type of the first core of the first MCU, or an empty text when it cannot be found; it
// prints nothing, so the caller has to handle the empty case.
std::string ConfiguredCoreType(const std::string& config) {
  // A file that is not there would have the database ask the user for another.
  std::error_code error;
  // The error code overload keeps an unreadable path from throwing; it simply counts as no file.
  if (config.empty() || !std::filesystem::is_regular_file(config, error)) return {};
  CoInitialize(nullptr);
  platform::ComPtr<IZEBTargbase> database;
  platform::ComPtr<IZEBMcuInfo> mcu;
  platform::ComPtr<IZEBCoreInfo> core;
  platform::Variant empty;
  if (FAILED(platform::CreateInstanceByProgId("KRV.Targbase.4.5", &database)) || !database ||
      FAILED(database->Init(empty, empty, nullptr)))
    return {};
  platform::Bstr path(config), type;
  BSTR loaded = path.Copy();  // in and out: the file loaded
  // `type` starts empty, so a chain that breaks early leaves it so; the reset covers a GetType
  // that did not return S_OK.
  if (database->LoadInfoFile(&loaded, nullptr) == S_OK && database->GetMcuInfo(0, &mcu) == S_OK && mcu &&
      mcu->GetCoreInfo(0, &core) == S_OK && core && core->GetType(&type) != S_OK)
    type = platform::Bstr();
  SysFreeString(loaded);
  // The core and MCU objects came from the loaded file, so they are released before it is closed.
  core = nullptr;
  mcu = nullptr;
  database->CloseInfoFile();
  database->Cleanup();
  return type.Utf8();
}

bool TakesOnlyTheConfiguration(const ShowRequest& request) {
  if (!request.args.empty()) {
    std::fprintf(stderr, "krvhost: show: %s takes no arguments\n", request.name.c_str());
    return false;
  }
  if (request.config.empty()) {
    std::fprintf(stderr, "krvhost: show: %s needs a target configuration (-t CFG or KRV_TARGET)\n",
                 request.name.c_str());
    return false;
  }
  return true;
}

}  // namespace krvhost
