// XTFile's log writers: the daily log file, the tool log and the asset-audit
// reports.
//
// Daily file: LogSettings::LogPath() + "<year>-<month>-<day>/Log.txt" (plain
// decimal, 7 March 2024 gives "2024-3-7"), the day taken from the local date
// at the moment of writing. UTF-16 little-endian; a new (empty) file starts
// with the byte-order mark. Each entry is the text, "--", the local date and
// time of writing ("MM/dd/yyyy HH:mm:ss") and "\r\n"; texts may hold line
// breaks. Missing folders are created with their parents. A file that cannot
// be opened drops its entries, each with the host console warning
// "Log Write failed".
//
// Log() hands the text to the background writer (XFileThread) while
// s_bIsThread is true, and writes it at once on the caller's thread
// otherwise. Log_GMTool() and the report writers always write at once.
// (XTFile is a namespace: the file helpers live in files/xtfile.h.)
#pragma once

#include <atomic>
#include <span>
#include <string>
#include <string_view>

namespace hybrid::XTFile {

// Log lines go through the background writer; false writes them on the
// caller's thread. This layer never clears it.
inline std::atomic<bool> s_bIsThread{true};

// bForce appends "Stack==>>" and the current call stack as text.
void Log(std::string_view szLog, bool bForce = false);

// Writes one entry now.
void _Log(std::string_view szLog);

// Writes entries now, in order, each stamped with its own time of writing and
// placed in the folder of that day; consecutive entries of one day share one
// open of the file. The background writer's form of _Log.
void _LogMany(std::span<const std::string> entries);

// The tool log: the same layout under LogSettings::GMToolLogPath(), always
// written at once.
void Log_GMTool(std::string_view szLog);

// Asset-audit reports: append strLog + "\r\n" to strPath/strTxtName (the
// folder is created when missing), UTF-16 little-endian, byte-order mark on a
// new file. Four names, one behaviour.
void LogFindMaterialExist(std::string_view strPath, std::string_view strTxtName, std::string_view strLog);
void LogFindShaderReference(std::string_view strPath, std::string_view strTxtName, std::string_view strLog);
void LogFindMaterialTextureReference(std::string_view strPath, std::string_view strTxtName, std::string_view strLog);
void LogFindEffectMaterialReference(std::string_view strPath, std::string_view strTxtName, std::string_view strLog);

}  // namespace hybrid::XTFile
