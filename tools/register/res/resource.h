// Resource ids of the registration tool.
#pragma once

#define IDD_REGISTER_DIALOG 102
#define IDB_STATE_OK 134
#define IDB_STATE_FAILED 135
#define IDC_REGISTER_LIST 1000
#define IDC_REGISTER_STATUS 1001
#define IDC_REGISTER_HELP 1004
