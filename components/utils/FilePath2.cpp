/*
 * Splits a path string into server, drive, folders, file name and extension, and puts the parts
 * together again as text. Parse fills the fields that GetPath, the comparisons and the conversions
 * between relative and absolute paths then work on. Everything here is string work on those
 * fields; the disk is not consulted.
 */
#include "components/utils/FilePath2.h"

#include <strings.h>

namespace krvutils {

namespace {

constexpr size_t kMaxComponent = 259;

bool SamePart(const std::string& a, const std::string& b) {
  // The sizes must match first: strncasecmp over a.size() characters alone would accept "ab"
  // against "abc".
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

void CFilePath2::Reset() {
  server_.clear();
  drive_.clear();
  folders_.clear();
  fileName_.clear();
  extension_.clear();
  relative_ = false;
  rooted_ = false;
}

// Returns false when a component exceeds kMaxComponent characters; the parts read up to then stay
// in the fields. "C:\a\b.txt" gives drive "C", folder "a", name "b" and extension "txt".
bool CFilePath2::Parse(const std::string& text) {
  Reset();
  size_t pos = 0;
  bool uncPending = false;
  if (text.size() >= 2) {
    // Tested before the single separator, which would otherwise take "\\srv" for a rooted path.
    if (IsSeparator(text[0]) && IsSeparator(text[1]) && text[0] == text[1]) {
      uncPending = true;
      pos = 2;
    } else if (IsSeparator(text[0])) {
      rooted_ = true;
      pos = 1;
    } else if (text[1] == ':') {
      drive_ = text.substr(0, 1);
      pos = 2;
    } else {
      relative_ = true;
    }
  } else if (text.size() == 1 && IsSeparator(text[0])) {
    rooted_ = true;
    pos = 1;
  } else {
    relative_ = true;
  }
  std::string component;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (!IsSeparator(c)) {
      if (component.size() == kMaxComponent) return false;
      component += c;
      continue;
    }
    // Runs of separators count as one, so "a//b/" yields the folders "a" and "b".
    if (component.empty()) continue;
    if (uncPending && server_.empty()) {
      server_ = component;
      relative_ = false;
    } else {
      folders_.push_back(component);
    }
    component.clear();
  }
  // Text after the last separator is the file name, so a folder path has to end in a separator.
  if (!component.empty()) {
    if (uncPending && server_.empty()) {
      server_ = component;
      relative_ = false;
    } else {
      const size_t dot = component.rfind('.');
      // A name whose only dot comes first, such as ".cfg", is kept whole, without an extension.
      if (dot == std::string::npos || dot == 0) {
        fileName_ = component;
      } else {
        fileName_ = component.substr(0, dot);
        extension_ = component.substr(dot + 1);
      }
    }
  }
  return true;
}

std::string CFilePath2::GetPath() const {
  std::string out;
  if (!server_.empty()) {
    out += separator_;
    out += separator_;
    out += server_;
  } else if (!drive_.empty()) {
    out += drive_ + ":";
  }
  if (!relative_) out += separator_;
  for (const auto& folder : folders_) {
    out += folder;
    out += separator_;
  }
  if (!fileName_.empty()) {
    out += fileName_;
    if (!extension_.empty()) out += "." + extension_;
  }
  return out;
}

bool CFilePath2::SameRoot(const CFilePath2& other) const {
  if (!server_.empty()) return SamePart(server_, other.server_);
  if (!drive_.empty()) return other.server_.empty() && SamePart(drive_, other.drive_);
  return other.server_.empty() && other.drive_.empty() && !other.relative_;
}

// With base "C:\a\b\", "C:\a\c\f.txt" shares one folder and becomes "..", "c" and "f.txt". The
// file name of base plays no part.
bool CFilePath2::MakeRelative(const CFilePath2& base, CFilePath2& out) const {
  if (!IsAbsoluteFilePath() || base.relative_ || !SameRoot(base)) return false;
  // Clears out before the folders are read, so out must be neither this object nor base.
  out.Reset();
  size_t shared = 0;
  while (shared < folders_.size() && shared < base.folders_.size() &&
         SamePart(folders_[shared], base.folders_[shared])) {
    ++shared;
  }
  for (size_t i = shared; i < base.folders_.size(); ++i) out.folders_.push_back("..");
  for (size_t i = shared; i < folders_.size(); ++i) out.folders_.push_back(folders_[i]);
  out.relative_ = true;
  out.fileName_ = fileName_;
  out.extension_ = extension_;
  return true;
}

bool CFilePath2::MakeAbsolute(const CFilePath2& base, CFilePath2& out) const {
  if (IsAbsoluteFilePath() || base.relative_) return false;
  out.CopyFrom(base);
  // The copy brought the separator of base; the result is written with this path's own.
  out.separator_ = separator_;
  for (const auto& folder : folders_) {
    if (folder == "..") {
      out.RemoveLastFolder();
    } else {
      out.folders_.push_back(folder);
    }
  }
  out.relative_ = false;
  out.fileName_ = fileName_;
  out.extension_ = extension_;
  return true;
}

void CFilePath2::CopyFrom(const CFilePath2& other) {
  if (this != &other) *this = other;
}

bool CFilePath2::Equals(const CFilePath2& other) const {
  if (IsAbsoluteFilePath() && (!other.IsAbsoluteFilePath() || !SameRoot(other))) return false;
  if (folders_.size() != other.folders_.size()) return false;
  for (size_t i = 0; i < folders_.size(); ++i) {
    if (!SamePart(folders_[i], other.folders_[i])) return false;
  }
  return SamePart(fileName_, other.fileName_) && SamePart(extension_, other.extension_);
}

}  // namespace krvutils
