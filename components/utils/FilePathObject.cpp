/*
 * Exposes one CFilePath to COM callers, with texts converted between BSTR and UTF-8 at the edge.
 * Readers of a path part go through Get, editors through Set, and yes-or-no questions through
 * Test, so results and locking stay uniform. ResolvePath expands macros into a local string and
 * stores it in the same path object at its end, so the other methods then work on the expanded
 * path. It also keeps the last macro source and its interfaces between calls.
 */
#include "components/utils/FilePathObject.h"

#include "components/utils/Guard.h"
#include "components/utils/ObjectHelpers.h"

namespace krvutils {
namespace {

// A macro source failed; the call ends with E_UNEXPECTED and leaves the path as it was.
struct SourceFailed {};

}  // namespace

// Runs part under the object lock and hands its text to the caller as a new BSTR. An empty part
// still yields a string but returns S_FALSE, which SUCCEEDED accepts, so callers that care must
// compare with S_OK.
template <class F>
HRESULT CoZEBFilePath::Get(BSTR* out, F&& part) {
  if (!out) return E_POINTER;
  return GuardUnexpected([&] {
    auto lock = LockObject();
    const std::string text = part();
    HRESULT hr = platform::Bstr(text).CopyTo(out);
    if (FAILED(hr)) return hr;
    return text.empty() ? S_FALSE : S_OK;
  });
}

// Converts the argument before taking the lock, so a failing conversion leaves the path untouched.
// S_OK means that edit ran to its end, not that the path is valid.
template <class F>
HRESULT CoZEBFilePath::Set(BSTR text, F&& edit) {
  return GuardUnexpected([&] {
    const std::string value = Text(text);
    auto lock = LockObject();
    edit(value.c_str());
    return S_OK;
  });
}

// Reports a yes-or-no answer twice: true gives 1 and S_OK, false gives 0 and S_FALSE. Both codes
// count as success, so SUCCEEDED alone doesn't tell them apart.
HRESULT CoZEBFilePath::Test(LONG* out, bool value) {
  if (!out) return E_POINTER;
  *out = value ? 1 : 0;
  return value ? S_OK : S_FALSE;
}

HRESULT CoZEBFilePath::GetPath(BSTR* path) {
  // A null pointer must become an empty string here, because std::string can't be built from null.
  return Get(path, [&] { return std::string(path_.GetPath() ? path_.GetPath() : ""); });
}
HRESULT CoZEBFilePath::SetPath(BSTR path) {
  return Set(path, [&](const char* v) { path_.SetPath(v); });
}
HRESULT CoZEBFilePath::IsFullPath(LONG* full) {
  auto lock = LockObject();
  return Test(full, path_.IsFullPath());
}
HRESULT CoZEBFilePath::IsRelPath(LONG* relative) {
  auto lock = LockObject();
  return Test(relative, path_.IsRelPath());
}
HRESULT CoZEBFilePath::GetHost(BSTR* host) {
  return Get(host, [&] { return path_.GetHost(); });
}
HRESULT CoZEBFilePath::SetHost(BSTR host) {
  return Set(host, [&](const char* v) { path_.SetHost(v); });
}
HRESULT CoZEBFilePath::GetDrive(BSTR* drive) {
  return Get(drive, [&] { return path_.GetDrive(); });
}
HRESULT CoZEBFilePath::SetDrive(BSTR drive) {
  return Set(drive, [&](const char* v) { path_.SetDrive(v); });
}
HRESULT CoZEBFilePath::GetDir(BSTR* dir) {
  return Get(dir, [&] { return path_.GetDir(); });
}
HRESULT CoZEBFilePath::SetDir(BSTR dir) {
  return Set(dir, [&](const char* v) { path_.SetDir(v); });
}
HRESULT CoZEBFilePath::GetFile(BSTR* file) {
  return Get(file, [&] { return path_.GetFile(); });
}
HRESULT CoZEBFilePath::SetFile(BSTR file) {
  return Set(file, [&](const char* v) { path_.SetFile(v); });
}
HRESULT CoZEBFilePath::GetExt(BSTR* ext) {
  return Get(ext, [&] { return path_.GetExt(); });
}
HRESULT CoZEBFilePath::SetExt(BSTR ext) {
  return Set(ext, [&](const char* v) { path_.SetExt(v); });
}
HRESULT CoZEBFilePath::GetFolder(BSTR* folder) {
  return Get(folder, [&] { return path_.GetFolder(0); });
}
HRESULT CoZEBFilePath::SetFolder(BSTR folder) {
  return Set(folder, [&](const char* v) { path_.SetFolder(v); });
}
HRESULT CoZEBFilePath::GetFileName(BSTR* fileName) {
  return Get(fileName, [&] { return path_.GetFileName(); });
}
HRESULT CoZEBFilePath::SetFileName(BSTR fileName) {
  return Set(fileName, [&](const char* v) { path_.SetFileName(v); });
}
HRESULT CoZEBFilePath::ExistFile(LONG* exists) {
  auto lock = LockObject();
  return Test(exists, path_.ExistFile());
}
HRESULT CoZEBFilePath::DirUp() {
  auto lock = LockObject();
  path_.DirUp();
  return S_OK;
}
HRESULT CoZEBFilePath::DirDown(BSTR name) {
  return Set(name, [&](const char* v) { path_.DirDown(v); });
}
HRESULT CoZEBFilePath::AddRelPath(BSTR path, LONG* result) {
  // Checked before the path is edited, so a call with a null result pointer changes nothing.
  if (!result) return E_POINTER;
  return GuardUnexpected([&] {
    const std::string rel = Text(path);
    auto lock = LockObject();
    return Test(result, path_.AddRelPath(rel.c_str()) != 0);
  });
}
HRESULT CoZEBFilePath::GetFolderNoSlash(BSTR* folder) {
  return Get(folder, [&] { return path_.GetFolder(1); });
}

// Copies text to out piece by piece, replacing macros by their values. For "$(A)\x", a source that
// gives "C:\P" for A yields "C:\P\x" and S_OK; if A is unknown the macro vanishes, leaving "\x",
// and the call returns S_FALSE with *resolved 0.
HRESULT CoZEBFilePath::ResolvePath(BSTR path, IUnknown* source, LONG* resolved) {
  if (!resolved) return E_POINTER;
  return GuardUnexpected([&] {
    const std::string text = Text(path);
    auto lock = LockObject();
    // The interfaces are queried again only when the source changes. Holding source_ keeps the old
    // object alive, so its address can't be reused by a new one and mistaken for it.
    if (source != source_.Get()) {
      source_.Reset();
      instInfo_.Reset();
      table_.Reset();
      if (source) {
        source_ = platform::ComPtr<IUnknown>(source);
        source->QueryInterface(IID_PPV_ARGS(&instInfo_));
        source->QueryInterface(IID_PPV_ARGS(&table_));
      }
    }

    // The value of a macro, or false when the source does not know the name.
    auto lookUp = [&](const std::string& name, std::string& value) {
      platform::Variant key(name);
      BSTR found = nullptr;
      HRESULT hr = S_FALSE;
      // Installation information wins when the source offers both interfaces, and its failure
      // aborts the call. A failing string table merely counts as an unknown name, as does having
      // no source.
      if (instInfo_) {
        hr = instInfo_->GetPath(key, &found);
        if (FAILED(hr)) throw SourceFailed{};
      } else if (table_) {
        hr = table_->GetString(key, &found);
      }
      value = found ? platform::BstrToUtf8(found) : std::string();
      SysFreeString(found);
      return hr == S_OK;
    };

    std::string out;
    bool all = true;
    size_t i = 0;
    // Stops once out is full, so macros further on are not looked up and don't affect the result.
    while (i < text.size() && out.size() < kMaxResolved) {
      if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == '(') {
        const size_t start = i + 2;
        size_t end = text.find(')', start);
        size_t next = end == std::string::npos ? text.size() : end + 1;
        // An unclosed macro takes the rest of the text as its name: "a$(b" looks up "b" and ends.
        if (end == std::string::npos) end = text.size();
        if (end - start >= kMaxResolved) {
          // An overlong name is cut; what follows it is ordinary text.
          end = start + kMaxResolved;
          next = end;
        }
        std::string value;
        if (lookUp(text.substr(start, end - start), value)) {
          out += value;
        } else {
          all = false;
        }
        // Continues behind the macro in the source text, so a "$(" inside a value is not expanded
        // again.
        i = next;
      } else {
        out += text[i++];
      }
    }
    // One value can carry out past the limit: 250 characters plus a value of 20 make 270, cut to
    // 260.
    if (out.size() > kMaxResolved) out.resize(kMaxResolved);
    path_.SetPath(out.c_str());
    *resolved = all ? 1 : 0;
    return all ? S_OK : S_FALSE;
  });
}

}  // namespace krvutils
