/*
 * Provides the Windows registry calls over two hive files, one for the user and one for the
 * machine. A call takes g_mutex and resolves its handle into a root and a path of names; a read
 * then goes through Lookup, a change through TargetOf and Modify. The classes root has no file of
 * its own: it overlays Software\Classes of both hives, and the user's entries win. Node and value
 * pointers stay good only under g_mutex and until the next Refresh or change, so handles store
 * names instead.
 */
#include "platform/registry/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/core/Text.h"
#include "platform/registry/RegistryHive.h"

using platform::RegistryHive;
using platform::RegNode;
using platform::RegValue;

namespace {

enum class Root { Machine, User, Classes };

// What a handle stands for: a root and the path of names below it.
struct KeyRef {
  Root root = Root::Machine;
  std::vector<std::string> path;
};

}  // namespace

// What an opened HKEY points to. The reference is copied at open time, so a later
// RegOverridePredefKey does not move handles that are already open, and a key deleted in the
// meantime shows up as a failed lookup instead of a dangling node.
struct RegKeyHandle {
  KeyRef ref;
  // The rights asked for at open or create; later calls test their own need against these bits.
  REGSAM access = 0;
};

namespace {

// Asking for either of these rights makes open and create check that the hive can be written, so
// the caller learns of a read-only hive before its first change.
constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

// One hive file and the version of it held in memory. The file is replaced as a whole on every
// change, so its identity (device, inode, size, time) tells whether another process wrote it.
struct HiveFile {
  std::string path;
  std::string lockPath;
  RegistryHive hive;
  // False forces the next Refresh to read the file whatever its identity says.
  bool loaded = false;
  // The version described by the fields below did not parse. Remembering this lets Refresh repeat
  // the error without parsing the same file again.
  bool broken = false;
  dev_t dev = 0;
  // Zero means that no file stands behind the hive in memory, which is then empty.
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};

  // lockPath is built from the member path, because p has been moved from by then; this relies on
  // path being declared before lockPath.
  HiveFile(std::string p, std::string rootName) : path(std::move(p)), lockPath(path + ".lock"), hive(std::move(rootName)) {}
};

std::mutex g_mutex;  // guards everything below
// Keyed by full file path. HiveOf works out the directory on each call, so a change of the
// environment leads to a separate entry; entries are not removed, and references to a HiveFile
// stay valid.
std::map<std::string, std::unique_ptr<HiveFile>> g_hives;
// The handles now open. Membership is tested before a handle is dereferenced, so a closed one is
// refused without touching freed memory.
std::set<RegKeyHandle*> g_handles;
// Keyed by the numeric value of the predefined key. The entry is a copy of the reference, so the
// handle given as replacement may be closed afterwards.
std::map<ULONG_PTR, KeyRef> g_overrides;

const std::vector<std::string>& ClassesPath() {
  static const std::vector<std::string> path{"Software", "Classes"};
  return path;
}

bool MakeDirectories(const std::string& dir) {
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 skips a leading slash: "/a/b" gives the steps "/a" and then, when no
    // further slash is found, the whole "/a/b", which also ends the loop.
    pos = dir.find('/', pos + 1);
    const std::string step = dir.substr(0, pos);
    if (step.empty()) continue;
    if (mkdir(step.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // EEXIST is also reported when a plain file has the name, so the final path is checked to be a
  // directory.
  struct stat st {};
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Any root but User maps to the machine file, so callers split Root::Classes into its two hives
// before they ask here.
HiveFile& HiveOf(Root root) {
  const bool user = root == Root::User;
  const std::string path = platform::RegistryDirectory() + (user ? "/user.reg" : "/machine.reg");
  auto& slot = g_hives[path];
  if (!slot) slot = std::make_unique<HiveFile>(path, user ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE");
  return *slot;
}

// Brings the hive in memory up to the file. A file that does not parse is never overwritten:
// the hive reports ERROR_BADKEY until the file is mended.
LONG Refresh(HiveFile& h) {
  const int fd = open(h.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) return static_cast<LONG>(Win32ErrorFromErrno(errno));
    // A missing file counts as an empty hive. With no file before and nothing broken the hive is
    // empty already, so it is cleared only when it may hold content from a vanished file or from a
    // save that failed.
    if (!h.loaded || h.ino != 0 || h.broken) {
      h.hive.Root().Clear();
      h.loaded = true;
      h.broken = false;
      h.ino = 0;
    }
    return ERROR_SUCCESS;
  }
  // The identity is taken from the open descriptor and not from the path, so it belongs to the
  // very file that is read below even if another process renames a new one into place meanwhile.
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    close(fd);
    return ERROR_CANTREAD;
  }
  if (h.loaded && st.st_dev == h.dev && st.st_ino == h.ino && st.st_size == h.size &&
      st.st_mtim.tv_sec == h.mtime.tv_sec && st.st_mtim.tv_nsec == h.mtime.tv_nsec) {
    close(fd);
    return h.broken ? static_cast<LONG>(ERROR_BADKEY) : static_cast<LONG>(ERROR_SUCCESS);
  }
  std::string text;
  text.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = read(fd, text.data() + got, text.size() - got);
    // A signal may interrupt the read before any byte arrives; that is no error, so the read is
    // tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  text.resize(got);
  // The identity is recorded before parsing, so a file that fails to parse is reported on stderr
  // once per version; later calls return ERROR_BADKEY from the comparison above.
  h.loaded = true;
  h.dev = st.st_dev;
  h.ino = st.st_ino;
  h.size = st.st_size;
  h.mtime = st.st_mtim;
  std::string error;
  h.broken = !h.hive.Parse(text, &error);
  if (h.broken) {
    std::fprintf(stderr, "registry: %s is not usable (%s); it is left as it is\n", h.path.c_str(), error.c_str());
    return ERROR_BADKEY;
  }
  return ERROR_SUCCESS;
}

// Writes the hive to a temporary file beside it (mode 0600) and renames it over the old one.
// Readers see the old or the new file, never a part. As on the original, a change is not forced
// to the disk at once (no fsync): that would cost milliseconds on every value of a registration.
LONG Save(HiveFile& h) {
  const std::string text = h.hive.Serialize();
  // mkostemp replaces the six X characters in place. The file lies in the hive's own directory
  // because rename is atomic only within one file system.
  std::string temp = h.path + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return static_cast<LONG>(Win32ErrorFromErrno(errno));
  size_t done = 0;
  bool ok = fchmod(fd, 0600) == 0;
  while (ok && done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  // Taken after the last write and before the rename, which keeps inode, size and modification
  // time. The next Refresh therefore recognises this process's own file and does not parse it
  // again.
  struct stat st {};
  ok = ok && fstat(fd, &st) == 0;
  close(fd);
  if (!ok || rename(temp.c_str(), h.path.c_str()) != 0) {
    unlink(temp.c_str());
    return ERROR_CANTWRITE;
  }
  // Recorded only once the rename has succeeded; before that the path still names the old file.
  h.dev = st.st_dev;
  h.ino = st.st_ino;
  h.size = st.st_size;
  h.mtime = st.st_mtim;
  return ERROR_SUCCESS;
}

// Holds the hive's lock file while a change is read, made and written.
class WriteLock {
 public:
  explicit WriteLock(const HiveFile& h) {
    const std::string dir = h.path.substr(0, h.path.rfind('/'));
    if (!MakeDirectories(dir)) return;
    fd_ = open(h.lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~WriteLock() {
    // Closing the only descriptor of this open file also releases the flock.
    if (fd_ >= 0) close(fd_);
  }
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Runs a change on the hive under its lock on the newest version, and saves the hive when the
// change reports that it changed something.
template <typename Change>
LONG Modify(HiveFile& h, Change change) {
  // Taken before Refresh, so no other process using this lock can save between the read and the
  // write, and its change cannot be lost. The caller already holds g_mutex, so other threads'
  // registry calls wait as well while this blocks.
  WriteLock lock(h);
  if (!lock.Held()) return ERROR_ACCESS_DENIED;
  if (const LONG rc = Refresh(h); rc != ERROR_SUCCESS) return rc;
  bool changed = false;
  // The change must leave the hive as it was when it returns an error or leaves changed false,
  // since memory is then kept without being saved.
  const LONG rc = change(h.hive, changed);
  if (rc != ERROR_SUCCESS || !changed) return rc;
  const LONG saved = Save(h);
  if (saved != ERROR_SUCCESS) h.loaded = false;  // memory is ahead of the file: read it again
  return saved;
}

bool HiveWritable(const HiveFile& h) {
  // An existing file decides by itself. Otherwise the nearest existing ancestor directory decides,
  // as the missing ones would have to be created in it. This is an early answer only; Modify can
  // still fail later.
  if (access(h.path.c_str(), F_OK) == 0) return access(h.path.c_str(), W_OK) == 0;
  std::string dir = h.path.substr(0, h.path.rfind('/'));
  while (!dir.empty() && access(dir.c_str(), F_OK) != 0) dir = dir.substr(0, dir.rfind('/'));
  return dir.empty() || access(dir.c_str(), W_OK) == 0;
}

std::vector<std::string> Join(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::string> out(a);
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

bool ValidName(std::string_view name) {
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

// Resolves a handle (predefined or opened) into what it stands for.
LONG Resolve(HKEY key, KeyRef& ref, REGSAM& access) {
  const auto raw = reinterpret_cast<ULONG_PTR>(key);
  // Predefined keys are plain numbers and not pointers, so they must be recognised before anything
  // is dereferenced. They carry full rights, and an override applies here, at each use, and not
  // only when a key is opened.
  if (raw >= 0x80000000u && raw <= 0x80000002u) {
    if (auto it = g_overrides.find(raw); it != g_overrides.end()) {
      ref = it->second;
    } else {
      ref.root = raw == 0x80000000u ? Root::Classes : raw == 0x80000001u ? Root::User : Root::Machine;
      ref.path.clear();
    }
    access = KEY_ALL_ACCESS;
    return ERROR_SUCCESS;
  }
  if (!key || !g_handles.count(key)) return ERROR_INVALID_HANDLE;
  ref = key->ref;
  access = key->access;
  return ERROR_SUCCESS;
}

// The nodes a reference stands for in the newest version of the hives: one node for the machine
// and user roots, up to two (user first) for the classes view.
struct Found {
  RegNode* user = nullptr;
  RegNode* machine = nullptr;
  bool Exists() const { return user || machine; }
};

LONG Lookup(const KeyRef& ref, Found& found) {
  found = Found{};
  if (ref.root == Root::Classes) {
    HiveFile& u = HiveOf(Root::User);
    HiveFile& m = HiveOf(Root::Machine);
    // Both hives are refreshed before either is searched, so the nodes found are not invalidated
    // by the second step. If one hive is unusable the whole view fails, rather than showing half
    // of it.
    if (const LONG rc = Refresh(u); rc != ERROR_SUCCESS) return rc;
    if (const LONG rc = Refresh(m); rc != ERROR_SUCCESS) return rc;
    const auto path = Join(ClassesPath(), ref.path);
    found.user = u.hive.Find(path);
    found.machine = m.hive.Find(path);
    return ERROR_SUCCESS;
  }
  HiveFile& h = HiveOf(ref.root);
  if (const LONG rc = Refresh(h); rc != ERROR_SUCCESS) return rc;
  (ref.root == Root::User ? found.user : found.machine) = h.hive.Find(ref.path);
  return ERROR_SUCCESS;
}

// Where a change through a reference goes: the hive and the path inside it. Through the classes
// view a change goes to the hive that holds the key, or for a new key its nearest existing
// ancestor below Software\Classes; the user hive when both hold it, the machine hive when neither.
struct Target {
  HiveFile* file = nullptr;
  std::vector<std::string> path;
};

LONG TargetOf(const KeyRef& ref, Target& target) {
  if (ref.root != Root::Classes) {
    target.file = &HiveOf(ref.root);
    target.path = ref.path;
    return Refresh(*target.file);
  }
  HiveFile& u = HiveOf(Root::User);
  if (const LONG rc = Refresh(u); rc != ERROR_SUCCESS) return rc;
  bool user = false;
  // Walks from the full path up to its first name. For .abc\Shell it tries
  // Software\Classes\.abc\Shell and then Software\Classes\.abc, at each depth the user hive first,
  // so a deeper key in the machine hive beats a shallower one in the user hive. An empty path
  // skips the loop and gives the machine hive.
  for (size_t n = ref.path.size(); n > 0 && !user; --n) {
    const std::vector<std::string> prefix(ref.path.begin(), ref.path.begin() + static_cast<std::ptrdiff_t>(n));
    if (u.hive.Find(Join(ClassesPath(), prefix))) user = true;
    else if (HiveFile& m = HiveOf(Root::Machine); Refresh(m) == ERROR_SUCCESS && m.hive.Find(Join(ClassesPath(), prefix)))
      break;
  }
  target.file = user ? &u : &HiveOf(Root::Machine);
  target.path = Join(ClassesPath(), ref.path);
  return ERROR_SUCCESS;
}

// Resolves a handle, checks that it carries the right the call needs (0: none) and finds the
// key it stands for, which must still exist.
LONG Existing(HKEY key, REGSAM need, KeyRef& ref, Found& found) {
  REGSAM access = 0;
  if (const LONG rc = Resolve(key, ref, access); rc != ERROR_SUCCESS) return rc;
  // All the needed bits must be present, not just one of them; a need of 0 passes with any handle.
  if ((access & need) != need) return ERROR_ACCESS_DENIED;
  if (const LONG rc = Lookup(ref, found); rc != ERROR_SUCCESS) return rc;
  return found.Exists() ? static_cast<LONG>(ERROR_SUCCESS) : static_cast<LONG>(ERROR_KEY_DELETED);
}

HKEY NewHandle(KeyRef ref, REGSAM access) {
  auto* h = new RegKeyHandle{std::move(ref), access};
  g_handles.insert(h);
  return h;
}

// Merged views for enumeration: sub-key names sorted case-blind, user entries first.
std::vector<std::string> SubKeyNames(const Found& f) {
  std::vector<std::string> names;
  // first is the user node when there is one, so second is set only when both exist and first can
  // then be used without a test.
  const RegNode* first = f.user ? f.user : f.machine;
  const RegNode* second = f.user ? f.machine : nullptr;
  if (first)
    for (const auto& c : first->Children()) names.push_back(c->Name());
  if (second) {
    for (const auto& c : second->Children())
      if (!first->FindChild(c->Name())) names.push_back(c->Name());
    // Only a mix of two lists needs sorting; a single node's children keep the order they have. A
    // name found in both hives appears once, in the user's spelling.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return platform::CompareNoCase(a, b) < 0; });
  }
  return names;
}

std::vector<const RegValue*> MergedValues(const Found& f) {
  std::vector<const RegValue*> values;
  if (f.user)
    for (const RegValue& v : f.user->Values()) values.push_back(&v);
  // A user value hides a machine value of the same name, by the same precedence as in
  // FindMergedValue, so enumeration and query agree.
  if (f.machine)
    for (const RegValue& v : f.machine->Values())
      if (!f.user || !f.user->FindValue(v.name)) values.push_back(&v);
  return values;
}

const RegValue* FindMergedValue(const Found& f, std::string_view name) {
  if (f.user)
    if (const RegValue* v = f.user->FindValue(name)) return v;
  return f.machine ? f.machine->FindValue(name) : nullptr;
}

bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Copies value data by the query rules: size only, too small, or the data (with a null added to
// a text that lacks one when there is room).
LONG CopyData(const RegValue& v, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (type) *type = v.type;
  const auto needed = static_cast<DWORD>(v.data.size());
  if (!data) {
    if (size) *size = needed;
    return ERROR_SUCCESS;
  }
  if (!size) return ERROR_INVALID_PARAMETER;
  // The caller's capacity is read before the same variable is overwritten with the needed size,
  // which is reported even when the buffer is too small.
  const DWORD room = *size;
  *size = needed;
  if (room < needed) return ERROR_MORE_DATA;
  if (needed) std::memcpy(data, v.data.data(), needed);
  // The added null is not counted in the size. Text "abc" stored as 3 bytes gets a null at data[3]
  // if the room is 4 and still reports 3; with a room of 3 it is returned without one.
  if (IsText(v.type) && room > needed && (needed == 0 || v.data.back() != 0)) data[needed] = 0;
  return ERROR_SUCCESS;
}

LONG CopyName(const std::string& name, LPSTR out, LPDWORD size) {
  if (!out || !size) return ERROR_INVALID_PARAMETER;
  // On entry the size includes the terminating null, on return it does not: "Software" needs a
  // size of at least 9 and gives back 8. When the buffer is too small the size is left as it was.
  if (name.size() >= *size) return ERROR_MORE_DATA;
  std::memcpy(out, name.c_str(), name.size() + 1);
  *size = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

}  // namespace

namespace platform {

std::string RegistryDirectory() {
  // A variable that is set but empty counts as unset. This one is used as it stands, without a
  // subdirectory added.
  if (const char* d = std::getenv("KRV_REGISTRY_DIR"); d && *d) return d;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return std::string(x) + "/quendra/registry";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.config/quendra/registry";
}

std::string ExpandEnvironment(const std::string& text) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t open = text.find('%', pos);
    // An unpaired '%' ends the loop, and the rest of the text is copied unchanged below.
    if (open == std::string::npos) break;
    const size_t close = text.find('%', open + 1);
    if (close == std::string::npos) break;
    out.append(text, pos, open - pos);
    const std::string name = text.substr(open + 1, close - open - 1);
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    if (value) {
      // An inserted value is not scanned again, so a '%' inside it stays as it is.
      out += value;
      pos = close + 1;
    } else {
      // Unknown: the first '%' stays, and the second may open the next reference.
      out += '%';
      out += name;
      // With HOME=/h, "a%%HOME%" first gives an empty name between positions 1 and 2, so "a%" is
      // written and scanning resumes at 2, where %HOME% is found; the result is "a%/h".
      pos = close;
    }
  }
  out.append(text, pos, std::string::npos);
  return out;
}

}  // namespace platform

DWORD ExpandEnvironmentStrings(LPCSTR source, LPSTR destination, DWORD size) {
  if (!source) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::string expanded = platform::ExpandEnvironment(source);
  const auto needed = static_cast<DWORD>(expanded.size() + 1);
  if (destination && size >= needed) std::memcpy(destination, expanded.c_str(), needed);
  // The count includes the null and is returned even when nothing was copied. A result larger than
  // the given size tells the caller to try again with more room.
  return needed;
}

LONG RegOpenKeyEx(HKEY key, LPCSTR subKey, DWORD, REGSAM access, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::lock_guard<std::mutex> guard(g_mutex);
  KeyRef ref;
  REGSAM parentAccess = 0;
  if (const LONG rc = Resolve(key, ref, parentAccess); rc != ERROR_SUCCESS) return rc;
  if (subKey)
    for (std::string& name : platform::SplitKeyPath(subKey)) ref.path.push_back(std::move(name));
  Found found;
  if (const LONG rc = Lookup(ref, found); rc != ERROR_SUCCESS) return rc;
  if (!found.Exists()) return ERROR_FILE_NOT_FOUND;
  // TargetOf may refresh the hives again, so found is not used after this point.
  if (access & kWriteRights) {
    Target target;
    if (const LONG rc = TargetOf(ref, target); rc != ERROR_SUCCESS) return rc;
    if (!HiveWritable(*target.file)) return ERROR_ACCESS_DENIED;
  }
  *result = NewHandle(std::move(ref), access);
  return ERROR_SUCCESS;
}

LONG RegCreateKeyEx(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM access, void*, PHKEY result,
                    LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::lock_guard<std::mutex> guard(g_mutex);
  KeyRef ref;
  REGSAM parentAccess = 0;
  if (const LONG rc = Resolve(key, ref, parentAccess); rc != ERROR_SUCCESS) return rc;
  const auto names = platform::SplitKeyPath(subKey ? subKey : "");
  for (const std::string& name : names) {
    // Names are checked before anything is created, so a bad name deep in the path leaves no part
    // of it behind. The limit of 255 is in bytes.
    if (!ValidName(name) || name.size() > 255) return ERROR_INVALID_PARAMETER;
    ref.path.push_back(name);
  }
  Found found;
  if (const LONG rc = Lookup(ref, found); rc != ERROR_SUCCESS) return rc;
  Target target;
  if (const LONG rc = TargetOf(ref, target); rc != ERROR_SUCCESS) return rc;
  if (found.Exists()) {
    if ((access & kWriteRights) && !HiveWritable(*target.file)) return ERROR_ACCESS_DENIED;
    if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
  } else {
    // The right to create is needed on the handle passed in, and only when the key is really
    // missing; opening an existing key does not ask for it.
    if (!(parentAccess & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    if (!HiveWritable(*target.file)) return ERROR_ACCESS_DENIED;
    const LONG rc = Modify(*target.file, [&](RegistryHive& hive, bool& changed) {
      // Looked up again under the lock, because another process may have created the key since
      // Lookup; then nothing is written.
      if (!hive.Find(target.path)) {
        hive.Create(target.path);
        changed = true;
      }
      return static_cast<LONG>(ERROR_SUCCESS);
    });
    if (rc != ERROR_SUCCESS) return rc;
    if (disposition) *disposition = REG_CREATED_NEW_KEY;
  }
  *result = NewHandle(std::move(ref), access);
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  const auto raw = reinterpret_cast<ULONG_PTR>(key);
  // Closing a predefined key does nothing and succeeds. The test comes first because such a value
  // is no pointer to delete.
  if (raw >= 0x80000000u && raw <= 0x80000002u) return ERROR_SUCCESS;
  std::lock_guard<std::mutex> guard(g_mutex);
  // erase returns 0 for a handle that is unknown or already closed, so the delete below runs once
  // per handle.
  if (!key || !g_handles.erase(key)) return ERROR_INVALID_HANDLE;
  delete key;
  return ERROR_SUCCESS;
}

LONG RegQueryValueEx(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  std::lock_guard<std::mutex> guard(g_mutex);
  KeyRef ref;
  Found found;
  if (const LONG rc = Existing(key, KEY_QUERY_VALUE, ref, found); rc != ERROR_SUCCESS) return rc;
  const RegValue* v = FindMergedValue(found, name ? name : "");
  if (!v) return ERROR_FILE_NOT_FOUND;
  return CopyData(*v, type, data, size);
}

LONG RegGetValue(HKEY key, LPCSTR subKey, LPCSTR name, DWORD flags, LPDWORD type, PVOID data, LPDWORD size) {
  // Without a type bit no value could match. A buffer without a size is refused here because *size
  // is read below.
  if ((data && !size) || !(flags & RRF_RT_ANY)) return ERROR_INVALID_PARAMETER;
  RegValue value;
  {
    std::lock_guard<std::mutex> guard(g_mutex);
    KeyRef ref;
    REGSAM access = 0;
    if (const LONG rc = Resolve(key, ref, access); rc != ERROR_SUCCESS) return rc;
    if (!(access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    if (subKey)
      for (std::string& n : platform::SplitKeyPath(subKey)) ref.path.push_back(std::move(n));
    Found found;
    if (const LONG rc = Lookup(ref, found); rc != ERROR_SUCCESS) return rc;
    const RegValue* v = found.Exists() ? FindMergedValue(found, name ? name : "") : nullptr;
    if (!v) return ERROR_FILE_NOT_FOUND;
    // Copied so that expansion and conversion can run after g_mutex is released, when the node may
    // be changed by another thread.
    value = *v;
  }
  // Kept before *size is overwritten, so that fail clears the buffer's full length and not the
  // length of the value.
  const DWORD room = data ? *size : 0;
  auto fail = [&](LONG rc) {
    if (data && (flags & RRF_ZEROONFAILURE)) std::memset(data, 0, room);
    return rc;
  };
  if (value.type == REG_EXPAND_SZ && !(flags & RRF_NOEXPAND)) {
    // Text ends at its first null, so stored bytes after it are dropped before expansion; a
    // terminator is added again below.
    const std::string raw(value.data.begin(), std::find(value.data.begin(), value.data.end(), BYTE{0}));
    const std::string expanded = platform::ExpandEnvironment(raw);
    value.data.assign(expanded.begin(), expanded.end());
    // From here the value counts as REG_SZ, so the flags must allow that type. A caller that
    // allows only RRF_RT_REG_EXPAND_SZ also has to pass RRF_NOEXPAND.
    value.type = REG_SZ;
  }
  const DWORD bit = value.type == REG_NONE       ? RRF_RT_REG_NONE
                    : value.type == REG_SZ        ? RRF_RT_REG_SZ
                    : value.type == REG_EXPAND_SZ ? RRF_RT_REG_EXPAND_SZ
                    : value.type == REG_BINARY    ? RRF_RT_REG_BINARY
                    : value.type == REG_DWORD     ? RRF_RT_REG_DWORD
                    : value.type == REG_MULTI_SZ  ? RRF_RT_REG_MULTI_SZ
                    : value.type == REG_QWORD     ? RRF_RT_REG_QWORD
                                                  : 0;
  // A type without a bit in the list above gives 0 and is refused even with RRF_RT_ANY.
  if (!(flags & bit)) return fail(ERROR_UNSUPPORTED_TYPE);
  if ((value.type == REG_DWORD && value.data.size() != 4) || (value.type == REG_QWORD && value.data.size() != 8))
    return fail(ERROR_DATATYPE_MISMATCH);
  // Here the null is part of the reported size, unlike in CopyData: "abc" stored as 3 bytes asks
  // for 4.
  if (IsText(value.type) && (value.data.empty() || value.data.back() != 0)) value.data.push_back(0);
  if (type) *type = value.type;
  const auto needed = static_cast<DWORD>(value.data.size());
  if (size) *size = needed;
  if (!data) return ERROR_SUCCESS;
  if (room < needed) return fail(ERROR_MORE_DATA);
  if (needed) std::memcpy(data, value.data.data(), needed);
  return ERROR_SUCCESS;
}

LONG RegSetValueEx(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  if (!data && size) return ERROR_INVALID_PARAMETER;
  const std::string valueName = name ? name : "";
  if (!ValidName(valueName)) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> guard(g_mutex);
  KeyRef ref;
  REGSAM access = 0;
  if (const LONG rc = Resolve(key, ref, access); rc != ERROR_SUCCESS) return rc;
  if (!(access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  Target target;
  if (const LONG rc = TargetOf(ref, target); rc != ERROR_SUCCESS) return rc;
  // A null data pointer with size 0 gives an empty vector, so a value without data can be stored.
  std::vector<BYTE> bytes(data, data + size);
  return Modify(*target.file, [&](RegistryHive& hive, bool& changed) {
    RegNode* node = hive.Find(target.path);
    // The handle may outlive its key. Setting a value does not bring a deleted key back.
    if (!node) return static_cast<LONG>(ERROR_KEY_DELETED);
    // Moving from bytes is fine because Modify runs the change at most once. The hive is saved
    // even if the new data equals the old.
    node->SetValue(valueName, type, std::move(bytes));
    changed = true;
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

LONG RegDeleteValue(HKEY key, LPCSTR name) {
  std::lock_guard<std::mutex> guard(g_mutex);
  KeyRef ref;
  REGSAM access = 0;
  if (const LONG rc = Resolve(key, ref, access); rc != ERROR_SUCCESS) return rc;
  if (!(access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  Target target;
  if (const LONG rc = TargetOf(ref, target); rc != ERROR_SUCCESS) return rc;
  return Modify(*target.file, [&](RegistryHive& hive, bool& changed) {
    RegNode* node = hive.Find(target.path);
    if (!node) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    if (!node->RemoveValue(name ? name : "")) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    changed = true;
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

LONG RegEnumKeyEx(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPSTR keyClass, LPDWORD classSize,
                  FILETIME* lastWrite) {
  std::lock_guard<std::mutex> guard(g_mutex);
  KeyRef ref;
  Found found;
  if (const LONG rc = Existing(key, KEY_ENUMERATE_SUB_KEYS, ref, found); rc != ERROR_SUCCESS) return rc;
  // The list is built anew on each call, so index refers to the keys present now. A caller that
  // deletes while it enumerates sees later keys move down.
  const auto names = SubKeyNames(found);
  if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
  if (const LONG rc = CopyName(names[index], name, nameSize); rc != ERROR_SUCCESS) return rc;
  // No class name is kept, so an empty one is returned; the write time is reported as zero too.
  if (keyClass && classSize && *classSize) keyClass[0] = '\0';
  if (classSize) *classSize = 0;
  if (lastWrite) *lastWrite = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

LONG RegEnumValue(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPDWORD type, LPBYTE data,
                  LPDWORD dataSize) {
  std::lock_guard<std::mutex> guard(g_mutex);
  KeyRef ref;
  Found found;
  if (const LONG rc = Existing(key, KEY_QUERY_VALUE, ref, found); rc != ERROR_SUCCESS) return rc;
  const auto values = MergedValues(found);
  if (index >= values.size()) return ERROR_NO_MORE_ITEMS;
  const RegValue& v = *values[index];
  const LONG nameRc = CopyName(v.name, name, nameSize);
  // A name buffer that is too small does not stop the call: type and data are still delivered, and
  // the name's error is returned in the end.
  if (nameRc != ERROR_SUCCESS && nameRc != ERROR_MORE_DATA) return nameRc;
  const LONG dataRc = CopyData(v, type, data, dataSize);
  return nameRc != ERROR_SUCCESS ? nameRc : dataRc;
}

LONG RegQueryInfoKey(HKEY key, LPSTR keyClass, LPDWORD classSize, LPDWORD, LPDWORD subKeys, LPDWORD maxSubKeyLen,
                     LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen, LPDWORD maxValueLen,
                     LPDWORD securityDescriptor, FILETIME* lastWrite) {
  std::lock_guard<std::mutex> guard(g_mutex);
  KeyRef ref;
  Found found;
  // No particular right is asked for; any open handle will do.
  if (const LONG rc = Existing(key, 0, ref, found); rc != ERROR_SUCCESS) return rc;
  const auto names = SubKeyNames(found);
  const auto vals = MergedValues(found);
  DWORD longestKey = 0, longestName = 0, longestData = 0;
  // Lengths leave out the null. With the keys Run and Classes the answer is 7, and RegEnumKeyEx
  // then needs a buffer of 8.
  for (const std::string& n : names) longestKey = std::max(longestKey, static_cast<DWORD>(n.size()));
  for (const RegValue* v : vals) {
    longestName = std::max(longestName, static_cast<DWORD>(v->name.size()));
    longestData = std::max(longestData, static_cast<DWORD>(v->data.size()));
  }
  if (keyClass && classSize && *classSize) keyClass[0] = '\0';
  if (classSize) *classSize = 0;
  if (subKeys) *subKeys = static_cast<DWORD>(names.size());
  if (maxSubKeyLen) *maxSubKeyLen = longestKey;
  if (maxClassLen) *maxClassLen = 0;
  if (values) *values = static_cast<DWORD>(vals.size());
  if (maxValueNameLen) *maxValueNameLen = longestName;
  if (maxValueLen) *maxValueLen = longestData;
  if (securityDescriptor) *securityDescriptor = 0;
  if (lastWrite) *lastWrite = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

namespace {

// Deletes the key at ref (sub-keys allowed or not) from the hive a change through ref goes to.
LONG DeleteKeyAt(const KeyRef& ref, bool tree) {
  if (ref.path.empty()) return ERROR_ACCESS_DENIED;  // a predefined key stays
  Target target;
  if (const LONG rc = TargetOf(ref, target); rc != ERROR_SUCCESS) return rc;
  if (ref.root == Root::Classes) {
    // The classes view deletes from the hive that has the key: the user hive first.
    Found found;
    if (const LONG rc = Lookup(ref, found); rc != ERROR_SUCCESS) return rc;
    if (!found.Exists()) return ERROR_FILE_NOT_FOUND;
    // After a user key is deleted, a machine key at the same path shows through the classes view
    // again.
    target.file = &HiveOf(found.user ? Root::User : Root::Machine);
  }
  if (!HiveWritable(*target.file)) return ERROR_ACCESS_DENIED;
  return Modify(*target.file, [&](RegistryHive& hive, bool& changed) {
    RegNode* node = hive.Find(target.path);
    if (!node) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    // Checked under the lock on the newest version, so a sub-key just added by another process
    // still blocks the plain delete.
    if (!tree && !node->Children().empty()) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    hive.Remove(target.path);
    changed = true;
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

}  // namespace

LONG RegDeleteKey(HKEY key, LPCSTR subKey) {
  if (!subKey) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> guard(g_mutex);
  KeyRef ref;
  REGSAM access = 0;
  if (const LONG rc = Resolve(key, ref, access); rc != ERROR_SUCCESS) return rc;
  for (std::string& name : platform::SplitKeyPath(subKey)) ref.path.push_back(std::move(name));
  return DeleteKeyAt(ref, false);
}

LONG RegDeleteTree(HKEY key, LPCSTR subKey) {
  std::lock_guard<std::mutex> guard(g_mutex);
  KeyRef ref;
  REGSAM access = 0;
  if (const LONG rc = Resolve(key, ref, access); rc != ERROR_SUCCESS) return rc;
  if (subKey && *subKey) {
    for (std::string& name : platform::SplitKeyPath(subKey)) ref.path.push_back(std::move(name));
    return DeleteKeyAt(ref, true);
  }
  // Empty the key itself: its values and sub-keys go, the key stays.
  if (!(access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  Found found;
  if (const LONG rc = Lookup(ref, found); rc != ERROR_SUCCESS) return rc;
  if (!found.Exists()) return ERROR_FILE_NOT_FOUND;
  Target target;
  if (const LONG rc = TargetOf(ref, target); rc != ERROR_SUCCESS) return rc;
  // Needed above all for the classes root itself: its path is empty, so TargetOf gives the machine
  // hive even when the user hive has Software\Classes.
  if (ref.root == Root::Classes) target.file = &HiveOf(found.user ? Root::User : Root::Machine);
  if (!HiveWritable(*target.file)) return ERROR_ACCESS_DENIED;
  return Modify(*target.file, [&](RegistryHive& hive, bool& changed) {
    RegNode* node = hive.Find(target.path);
    if (!node) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    // Must be worked out before Clear. A key that is already empty causes no write.
    changed = !node->Children().empty() || !node->Values().empty();
    node->Clear();
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

LONG RegOverridePredefKey(HKEY key, HKEY newKey) {
  const auto raw = reinterpret_cast<ULONG_PTR>(key);
  if (raw < 0x80000000u || raw > 0x80000002u) return ERROR_INVALID_HANDLE;
  std::lock_guard<std::mutex> guard(g_mutex);
  // A null newKey ends the override, and ending one that was not set also succeeds.
  if (!newKey) {
    g_overrides.erase(raw);
    return ERROR_SUCCESS;
  }
  // Resolve the new key before the override so that a predefined newKey means what it meant.
  KeyRef ref;
  REGSAM access = 0;
  // A newKey that is itself overridden resolves to its present target, and that target is what
  // gets stored; changing its override later does not affect this one.
  if (const LONG rc = Resolve(newKey, ref, access); rc != ERROR_SUCCESS) return rc;
  g_overrides[raw] = std::move(ref);
  return ERROR_SUCCESS;
}
