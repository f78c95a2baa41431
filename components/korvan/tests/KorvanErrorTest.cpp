// The server's string table: every error code and action text with its exact text, and every
// code of the enum has its string.
#include "components/korvan/engine/KorvanError.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/header/ComponentResources.h"

namespace {

// A row pairs a string id with the text expected for it. Placeholders such as %d or %08Xh and the
// line breaks are part of the comparison, because the strings are loaded as templates and not
// formatted here. Changing a placeholder in the resource therefore fails the test, which matters
// as the arguments passed by the code that formats it must match in number, order and type.
struct Text {
  // Wide enough for both kinds of id in the table, the KA_ action texts and the KE_ error codes,
  // which share one string table and one load function.
  uint32_t id;
  const char* text;
} const kTexts[] = {
    {KA_ERASE_SECTOR, "Erase Sector %d"},
    {KA_PROGRAMMING, "Programming %08Xh - %08Xh"},
    {KA_READING, "Reading %08Xh - %08Xh"},
    {KA_VERIFY, "Verify %08Xh - %08Xh"},
    {KA_ERASE_CHIP, "Erase Chip"},
    {KA_PROTECT_CHIP, "Protect Chip"},
    {KA_PROTECT_SECTOR, "Protect Sector %d"},
    {KA_CALC_CHECKSUM, "Calculate Checksum %08Xh - %08Xh"},
    {KA_TEST_EMPTY, "Test empty %08Xh - %08Xh"},
    {KE_NOT_INITIALIZED, "Component was not initialized !"},
    {KE_NOT_READY_AFTER_INIT, "Not ready after 'Init' event !"},
    {KE_INVALID_TARGET_PROFILE, "Invalid target profile %s !"},
    {KE_INVALID_PROJECT_PROFILE, "Invalid project profile %s !"},
    {KE_NO_VERSION_INFO, "Can't create version info !"},
    {KE_WRONG_COMPONENT_VERSION, "Wrong version of component %s !\nVersion %s required\nVersion %s found"},
    {KE_UNKNOWN_CONFIG_PARAM, "Unknown configuration parameter '%s' !"},
    {KE_INVALID_CONFIG_VALUE, "Invalid value for configuration parameter '%s' !"},
    {KE_INIT_FAILED, "Component initialisation failed !"},
    {KE_INVALID_TARGET_INFO_FILE, "Invalid target info file\n%s"},
    {KE_INVALID_MCU_TYPE_ENTRY, "Invalid 'MCUType' entry"},
    {KE_OPEN_FILE_FAILED, "Failed to open file %s"},
    {KE_LOAD_FILE_FAILED, "Loading file failed:\n %s"},
    {KE_TARGET_NOT_READY, "Target not ready"},
    {KE_READ_TARGET_FAILED, "Failed to read data from target"},
    {KE_QUERY_TARGINTF_FAILED, "Query 'TargIntf' entry failed"},
    {KE_LOAD_TARGINTF_FAILED, "Failed to load target interface\n%s"},
    {KE_QUERY_MEMDEV_FAILED, "Query memory device failed"},
    {KE_INVALID_LOAD_OFFSET, "Invalid load file offset"},
    {KE_CONNECT_FAILED, "Can't connect to Target"},
    {KE_OPEN_DRIVER_LIBRARY_FAILED, "Can't open FLASH driver library\n%s"},
    {KE_OPEN_EXT_FLASH_DB_FAILED, "Can't open external FLASH database\n%s"},
    {KE_TARGET_CFG_NOT_FOUND, "Target configuration file not found\n%s"},
    {KE_TARGET_INFO_HANDLER_MISSING, "ZEB target configuration file found but\nZEB Target Info Handler not installed"},
    {KE_LOAD_TARGET_CFG_FAILED, "Can't load ZEB target configuration file\n%s"},
    {KE_SERVER_UNKNOWN_CONFIG_PARAM, "Unknown configuration parameter '%s'"},
    {KE_SERVER_INVALID_CONFIG_VALUE, "Invalid value for configuration parameter '%s'"},
    {KE_NO_FILE_OPEN, "No file open !"},
    {KE_FILE_DATA_NOT_LOADED, "File data not loaded !"},
    {KE_CREATE_UI_FAILED, "Failed to create Korvan user interface !"},
    {KE_INSIDE_DESKTOP, "Can't do that while running inside ZEBDesktop !"},
    {KE_LOAD_TARGET_MANAGER_FAILED, "Failed to load ZEB Target Manager !"},
    {KE_INIT_DEVICE_HANDLER_FAILED, "Failed to init handler for device '%s' !"},
    {KE_COMMAND_NOT_SUPPORTED, "Korvan command not supported"},
    {KE_OPEN_VERIFY_LOG_FAILED, "Failed to open verify log file\n%s"},
    {KE_INVALID_TYPE_ENTRY, "No or invalid 'Type' entry"},
    {KE_INVALID_MODE_ENTRY, "No or invalid 'Mode' entry"},
    {KE_INVALID_STARTADDR_ENTRY, "No or invalid 'StartAddr' entry"},
    {KE_OPEN_EXT_FLASH_FILE_FAILED, "Can't open external FLASH data file\n%s"},
    {KE_QUERY_DRIVER_FAILED, "Query 'Driver' entry failed"},
    {KE_QUERY_MCU_TYPE_FAILED, "Query MCU type failed"},
    {KE_QUERY_MCU_STEP_FAILED, "Query MCU step failed"},
    {KE_QUERY_DRVSTART_FAILED, "Query 'DrvStart' entry failed"},
    {KE_UNKNOWN_EXT_FLASH_TYPE, "Unknown external FLASH type\nVendor-ID: %02Xh, Chip-ID: %04Xh"},
    {KE_INVALID_PROFILE, "Invalid profile"},
    {KE_INSTALL_FILTERS_FAILED, "Failed to install memory access filters"},
    {KE_LOAD_DRIVER_FAILED, "Failed to load FLASH driver\n%s"},
    {KE_DRIVER_INIT_FAILED, "Initializing FLASH driver on target failed"},
    {KE_DRIVER_ERROR, "Error message from FLASH driver, command '%s':\n%s"},
    {KE_DRIVER_EXEC_FAILED, "Executing FLASH driver function failed"},
    {KE_DRIVER_TIMEOUT, "No response from FLASH driver within %d ms !"},
    {KE_WRITE_TRBUF_FAILED, "Failed to write data into transfer buffer on target !"},
    {KE_READ_FAILED, "Failed to read data from target"},
    {KE_NOT_READY_FOR_COMMAND, "Not ready for command"},
    {KE_TARGINTF_NOT_READY, "Target interface not ready"},
    {KE_STORING_DATA_FAILED, "Storing data failed"},
    {KE_CREATE_VERIFY_FILE_FAILED, "Can't create verify protocol file:\n%s"},
    {KE_NO_BURST_SIZE, "Can't determine programming burst size"},
    {KE_PROGRAMMING_DIFFERENCES, "Programming failed: %d differences !"},
    {KE_DISABLE_CHIP_PROT_FAILED, "Failed to disable chip protection"},
    {KE_INVALID_REMAP_RANGE, "Invalid Remap Range !"},
    {KE_REMAP_RANGE_SIZE_ZERO, "Remap Range Size must be >0 !"},
    {KE_LOAD_AUTODETECT_DRIVER_FAILED, "Failed to load FLASH autodetect driver\n %s !"},
    {KE_EXEC_AUTODETECT_DRIVER_FAILED, "Failed to execute FLASH autodetect driver !"},
    {KE_AUTODETECT_FAILED, "Failed to autodetect FLASH type !"},
    {KE_INVALID_DRIVER_START, "Invalid driver start address !"},
    {KE_INVALID_TRBUF_START, "Invalid transfer buffer start address !"},
    {KE_INVALID_TRBUF_SIZE, "Invalid transfer buffer size !"},
    {KE_UNKNOWN_INTERNAL_VALUE, "Unknown internal value %s !"},
    {KE_READ_BACK_TRBUF_FAILED, "Failed to read back transfer buffer contents !"},
    {KE_INVALID_TRBUF_CONTENTS, "Invalid transfer buffer contents on target !"},
    {KE_CANT_USE_TRBUF, "Can't use transfer buffer 0x%X-0x%X !"},
    {KE_INVALID_PASSWORD_FORMAT, "Invalid password format !"},
    {KE_WRONG_PASSWORD, "Couldn't disable protection ! Wrong password ?"},
    {KE_LOCK_ARBITRATION_FAILED, "Failed to lock debug interface arbitration !"},
    {KE_INSTALL_CHIP_PROT_FAILED, "Failed to install chip protection !"},
    {KE_WRITE_DIRECT_MEMDEV_FAILED, "Failed to write to directly accessable memory device !"},
    {KE_MISSING_ABM_HEADER_FILE, "Missing ABM header file %s !"},
    {KE_LOAD_ABM_HEADER_FILE_FAILED, "Failed to load ABM header file %s !"},
    {KE_INVALID_ABM_HEADER_FILE, "Invalid ABM header file %s !"},
    {KE_NO_VALID_ABM_HEADERS, "No valid ABM headers on target !"},
    {KE_ABM_MODE_ACTIVE, "Target is in Alternate Boot Mode !\nPlease activate 'Safe ABM header handling' !"},
    {KE_INVALID_ABM_HEADER_SELECTED, "Invalid ABM header file selected !"},
    {KE_SECTOR_PROTECTED_SKIP, "Sector %d is protected --> skip sector !"},
    {KE_SET_MARGIN_LEVEL_FAILED, "Failed to set margin level control !"},
    {KE_SETTINGS_NOT_WRITABLE, "Can't save settings, file not writable !"},
    {KE_LOAD_SETTINGS_FAILED, "Failed to load settings, using defaults !"},
    {KE_SAVE_SETTINGS_FAILED, "Failed to save settings !"},
    {KE_SECTOR_UNCHANGED_SKIP, "Sector %d is not changed --> skip sector !"},
    {KE_INVALID_BMI_CFG, "Invalid BMI configuration !"},
    {KE_MISSING_SVT_FILE, "Missing Save Vector Table file %s !"},
    {KE_LOAD_SVT_FILE_FAILED, "Failed to load Save Vector Table file %s !"},
    {KE_INVALID_SVT_FILE, "Invalid Save Vector Table file %s !"},
    {KE_NO_VALID_SVT, "No valid Save Vector Table on target !"},
    {KE_SVT_MODE_ACTIVE, "Target is in Save Vector Table Mode !\nPlease activate 'Save Vector Table handling' !"},
    {KE_INVALID_SVT_SELECTED, "Invalid Save Vector Table file selected !"},
    {KE_OPEN_SERIAL_PORT_FAILED, "Failed to open serial port COM%d !"},
    {KE_NO_LOADER_RESPONSE, "No response from bootstrap loader !"},
    {KE_WRITE_HEADER_BLOCK_FAILED, "Failed to write header block !"},
    {KE_NO_TARGET_RESPONSE, "No response from target !"},
    {KE_READ_RESULT_CODE_FAILED, "Failed to read result code from target !"},
    {KE_WRITE_DATA_BLOCK_FAILED, "Failed to write data block !"},
    {KE_BLOCK_TYPE_ERROR, "Block type error !"},
    {KE_LOADER_CHECKSUM_ERROR, "Checksum error !"},
    {KE_LOADER_PROTECTION_ERROR, "Protection error !"},
};

// Works from the hand-written table towards the resource: load the string of each row, compare it,
// then compare the table's size with the list of codes. The next test goes the other way and
// starts from the code list, so it needs no expected texts.
TEST(KorvanErrorTest, EveryCodeAndActionHasItsExactText) {
  for (const Text& t : kTexts) {
    // Declared inside the loop so that a row starts with an empty string and cannot pass on the
    // text loaded for the row before.
    std::string text;
    // A missing string ends the test at the first such id, since there is nothing to compare. A
    // wrong text, by contrast, is reported by the EXPECT below and the loop goes on, so one run
    // lists the differing texts up to that point. The ids are printed in hex.
    ASSERT_TRUE(ZEBHeader::LoadComponentString(t.id, text)) << std::hex << t.id;
    EXPECT_EQ(text, t.text) << std::hex << t.id;
  }
  // The table holds the 9 action texts and one row per error code, 9 + 105 = 114 in all. Adding a
  // code to kKorvanErrors without a row here, or a row without a code, makes the sizes differ. A
  // new action text needs its row and a change of the 9.
  EXPECT_EQ(std::size(kTexts), 9u + std::size(kKorvanErrors));
  // The fixed number catches what the line above cannot: a code dropped from the list and from the
  // table together would keep the sizes in step. It has to be changed by hand whenever a code is
  // added or removed.
  EXPECT_EQ(std::size(kKorvanErrors), 105u);
}

// Takes the codes from kKorvanErrors instead of the table above, so a code is tested for having a
// string even when nobody has written down its expected text.
TEST(KorvanErrorTest, EveryEnumeratedCodeHasAString) {
  for (KorvanError code : kKorvanErrors) {
    std::string text;
    // An EXPECT and not an ASSERT, so that one run names all codes without a string instead of
    // stopping at the first.
    EXPECT_TRUE(ZEBHeader::LoadComponentString(code, text)) << std::hex << code;
    // Checked apart from the return value, because a string that exists but is empty could still
    // count as loaded, and the user would then get an error without a message.
    EXPECT_FALSE(text.empty()) << std::hex << code;
  }
  // Codes between the listed ones have no text.
  std::string text;
  // An id without a string must be reported by the return value. If the load succeeded for
  // unlisted ids, the checks above would prove nothing about the listed ones. Giving either of
  // these two numbers to a new code means choosing another gap here.
  EXPECT_FALSE(ZEBHeader::LoadComponentString(0x9014, text));
  EXPECT_FALSE(ZEBHeader::LoadComponentString(0x9119, text));
}

}  // namespace
