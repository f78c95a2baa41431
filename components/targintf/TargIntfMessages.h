// Numbers of the generic target interface's messages and state texts in krvtarg's string table
// (res/TargIntf.rc).
#pragma once

enum : unsigned {
  IDS_TI_INVALID_PROFILE = 16386,
  IDS_TI_NOT_CONNECTED = 16640,
  IDS_TI_NOT_READY_AFTER_CONNECT = 16641,
  IDS_TI_INVALID_CORE_INFO = 16642,
  IDS_TI_CONNECTION_LOST = 16644,
  IDS_TI_CANT_CONNECT = 16661,
  IDS_TI_RESET_FAILED = 16663,
  IDS_TI_REPORT_FAILED = 16682,
  IDS_TI_FILTER_FAILED = 16685,
  IDS_TI_MASTER_WAIT_FAILED = 16708,
  IDS_TI_STATE_UNKNOWN = 17152,    // + run state 0 to 3
  IDS_TI_HALTED_BY = 17167,        // + halt reason 1 to 8
  IDS_TI_TRAP = 17407,             // + trap number 1 to 10
};
