// The connection-failed reports of the target interfaces: file names and the list of the last
// reports that every process of the suite appends to.
#pragma once

#include <string>

#include "platform/core/Types.h"

inline constexpr const char* kLastReportsFile = "LastReports.txt";
// Guards the list between processes.
inline constexpr const char* kLastReportsMutex = "zeb_last_reports_mutex";

// A controller or core name as part of a report's file name: characters other than letters,
// digits, "-", "_" and "." become "_", so the report stays in its folder.
std::string ReportNamePart(const std::string& name);
// How many lines LastReports.txt keeps: every failed connect appends one, so the oldest go.
inline constexpr size_t kLastReportsKept = 100;
// How long adding a line waits for the list's mutex before giving up.
inline constexpr DWORD kLastReportsLockWaitMs = 10000;

// Appends the report's path and a line feed to LastReports.txt in the folder, under the named
// mutex; a list grown past kLastReportsKept lines keeps its newest ones. FALSE when the line
// could not be written.
BOOL AppendLastReport(const std::string& folder, const std::string& reportPath);
