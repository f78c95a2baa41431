// Picks, among candidate paths (for example the source files named in a program's debug
// information), the one sharing the longest tail of folder and file names with a reference path.
//
//   CNearestPath nearest("d:\\a\\src\\main.c");
//   for (const std::string& candidate : files)
//     if (nearest.CheckNearestPath(candidate.c_str())) break;   // the same path
//   if (nearest.PathFound()) Open(nearest.GetBestPath());
//
// Paths are compared as the debug information writes them: "/" and "\" both separate, letter
// case does not count, and a drive ("x:") or a network host ("\\host") must match too for two
// paths to be the same.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Types.h"

// A path split into its lower-case components, with its host and drive (lower-case, may be
// empty).
class CNearestPathPart {
 public:
  explicit CNearestPathPart(const char* path);

  INT_PTR GetSize() const { return static_cast<INT_PTR>(m_parts.size()); }
  INT_PTR GetMaxIndex() const { return GetSize() - 1; }
  const std::string& GetAt(INT_PTR index) const { return m_parts[static_cast<size_t>(index)]; }
  const std::string& GetHost() const { return m_host; }
  const std::string& GetDrive() const { return m_drive; }

  BOOL CheckDriveEqual(const CNearestPathPart& other) const { return m_drive == other.m_drive; }
  BOOL CheckHostEqual(const CNearestPathPart& other) const { return m_host == other.m_host; }

  // Scores `other` against this path: one point per equal component counted from the last one
  // backwards up to the first difference, one more when the two are the same path (then `exact`
  // is set, else cleared). TRUE, and `bestScore` raised to the score, when it beats `bestScore`.
  BOOL CheckNearestPath(const CNearestPathPart& other, LONG& bestScore, BOOL& exact) const;

 private:
  std::vector<std::string> m_parts;
  std::string m_host;
  std::string m_drive;
};

// The reference path and the best candidate checked so far.
class CNearestPath : public CNearestPathPart {
 public:
  explicit CNearestPath(const char* path) : CNearestPathPart(path) {}

  // Scores the candidate; it becomes the best one when it beats the best so far. TRUE when the
  // candidate is the reference path itself.
  BOOL CheckNearestPath(const char* candidate);
  // The best candidate as it was given; empty before one was found.
  const std::string& GetBestPath() const { return m_bestPath; }
  LONG GetBestScore() const { return m_bestScore; }
  BOOL PathFound() const { return m_bestScore > 0; }

 private:
  std::string m_bestPath;
  LONG m_bestScore = 0;
};
