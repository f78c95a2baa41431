// Ids of krvhost's own resources (res/krvhost.rc), shared with the window host's code.
#pragma once

#define IDD_KRVHOST_ABOUT 100

#define IDC_ABOUT_PRODUCT 1001
#define IDC_ABOUT_DESCRIPTION 1002
#define IDC_ABOUT_FILE_VERSION 1003
#define IDC_ABOUT_COMPANY 1004
#define IDC_ABOUT_COPYRIGHT 1005
