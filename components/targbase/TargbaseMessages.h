// Ids of targbase's string table (res/Targbase.rc): the database's messages, reported through
// the diagnostic helper with the arguments the text names, and two dialog texts.
#pragma once

inline constexpr unsigned IDS_TARGBASE_OTHER_STEP = 217;      // "(other)", the last entry of a step list
inline constexpr unsigned IDS_TARGBASE_WRITE_PROTECTED = 220;  // the editor's warning for a read-only file
// Reported with the path as its one argument, when the file was found but could not be opened.
inline constexpr unsigned IDS_TARGBASE_TYPES_OPEN = 33024;
inline constexpr unsigned IDS_TARGBASE_TYPES_INVALID = 33025;
// Takes three strings: path, version found, oldest version accepted. The text must keep this
// order.
inline constexpr unsigned IDS_TARGBASE_TYPES_VERSION = 33026;
// Serves opening and creating a configuration, and also the case where NewConfiguration cannot
// make its temporary file; the argument is the path.
inline constexpr unsigned IDS_TARGBASE_CFG_OPEN = 33027;
inline constexpr unsigned IDS_TARGBASE_CFG_INVALID = 33028;
inline constexpr unsigned IDS_TARGBASE_CFG_ENTRY = 33029;
inline constexpr unsigned IDS_TARGBASE_MCU_KEY = 33030;
inline constexpr unsigned IDS_TARGBASE_CORE_KEY = 33031;
inline constexpr unsigned IDS_TARGBASE_MEMDEV_KEY = 33032;
// Used without arguments by ReadDescription.
inline constexpr unsigned IDS_TARGBASE_NO_CFG = 33033;
inline constexpr unsigned IDS_TARGBASE_PRIVATE_OPEN = 33034;
inline constexpr unsigned IDS_TARGBASE_PRIVATE_REMOVE = 33035;
inline constexpr unsigned IDS_TARGBASE_INVALID_MASTER = 33036;
inline constexpr unsigned IDS_TARGBASE_COMPONENT_MISSING = 33037;
inline constexpr unsigned IDS_TARGBASE_NO_CPUDB = 33038;
inline constexpr unsigned IDS_TARGBASE_CPUDB_MISSING = 33039;
inline constexpr unsigned IDS_TARGBASE_NO_MASTER = 33040;
inline constexpr unsigned IDS_TARGBASE_MASTER_DISABLED = 33041;
inline constexpr unsigned IDS_TARGBASE_NO_PROTOCOL = 33042;
inline constexpr unsigned IDS_TARGBASE_SLAVES_ENABLED = 33043;
inline constexpr unsigned IDS_TARGBASE_NO_FAMILY = 33044;
inline constexpr unsigned IDS_TARGBASE_NO_TYPE = 33045;
inline constexpr unsigned IDS_TARGBASE_RANGES_OVERLAP = 33046;
inline constexpr unsigned IDS_TARGBASE_UNKNOWN_FAMILY = 33047;
inline constexpr unsigned IDS_TARGBASE_UNKNOWN_TYPE = 33048;
inline constexpr unsigned IDS_TARGBASE_UNKNOWN_PROTOCOL = 33049;
// One string, the target path. CTargFileDlg::OnCopyFile loads this text itself and uses it
// directly as a printf format, so it must hold exactly one string placeholder and no other.
inline constexpr unsigned IDS_TARGBASE_CFG_CREATE = 33050;
inline constexpr unsigned IDS_TARGBASE_CLOSE_FIRST = 33051;
inline constexpr unsigned IDS_TARGBASE_EDIT_MODE = 33052;
inline constexpr unsigned IDS_TARGBASE_REGISTERS = 33053;
inline constexpr unsigned IDS_TARGBASE_CPUDB_LOADER = 33054;
inline constexpr unsigned IDS_TARGBASE_CPUDB_LOAD = 33055;
inline constexpr unsigned IDS_TARGBASE_NO_TARGETS_LIB = 33056;
// Two strings: first the name of the default configuration in the library, then the target file.
inline constexpr unsigned IDS_TARGBASE_SAVE_DEFAULT = 33057;
inline constexpr unsigned IDS_TARGBASE_RANGE_START = 33058;
inline constexpr unsigned IDS_TARGBASE_RANGE_OVERLAP = 33059;
inline constexpr unsigned IDS_TARGBASE_RANGES_EMPTY = 33060;
// The argument is the controller's name, not the family, because this reports that the "Family"
// entry could not be read; the next id does the same for "Type".
inline constexpr unsigned IDS_TARGBASE_INVALID_FAMILY = 33061;
inline constexpr unsigned IDS_TARGBASE_INVALID_TYPE = 33062;
inline constexpr unsigned IDS_TARGBASE_NO_CPUDBS_FOLDER = 33063;
// Reported for a repeated name in "MCUs", which is then skipped without failing the load.
inline constexpr unsigned IDS_TARGBASE_MCU_NOT_UNIQUE = 33064;
// Means that no candidate path exists, so it has no argument, unlike the message for a file that
// cannot be opened.
inline constexpr unsigned IDS_TARGBASE_NO_TYPES = 33065;
