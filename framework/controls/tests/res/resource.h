// Test dialogs of the dialog controls.
#pragma once

// A sizeable dialog laid out by a map, its sizer bar and a static that answers WM_WINMGR.
#define IDD_WM_SIZEABLE 5300
#define IDC_WM_LIST 5310
#define IDC_WM_NOTE 5311
#define IDC_WM_SIZER 5312
#define IDC_WM_HIDDEN 5313
#define IDC_WM_EDIT 5314
#define IDC_WM_LABEL_SPACER 5315

// Two sizeable pages of a resizable sheet.
#define IDD_WM_PAGE_A 5320
#define IDD_WM_PAGE_B 5321
#define IDC_WM_PAGE_LIST 5322
#define IDC_WM_PAGE_BUTTON 5323
#define IDS_WM_SHEET 5324
#define IDS_WM_PAGE_B 5325

// A dialog whose items follow anchors.
#define IDD_WM_RESIZER 5330
#define IDC_RS_CORNER 5331
#define IDC_RS_STRETCH 5332
#define IDC_RS_FIXED 5333

// The numeric edits.
#define IDD_NE 5400
#define IDC_NE_DEC 5410
#define IDC_NE_HEX 5411
#define IDC_NE_AUTO 5412
#define IDC_NE_BOUND 5413
#define IDC_NE_BYTE 5414

// The dialog item helper.
#define IDD_DH 5450
#define IDC_DH_EDIT 5451
#define IDC_DH_CHECK 5452
#define IDC_DH_COMBO 5453
#define IDC_DH_BUTTON 5454
#define IDC_DH_MISSING 5455
#define IDS_DH_TEXT 5460
#define IDS_DH_NONE 5461

// The coloured combo box.
#define IDD_CCB 5500
#define IDC_CCB_COMBO 5501

// The multi-line list, from its window class.
#define IDD_MLL 5520
#define IDC_MLL_LIST 5521

// The program file dialog's texts.
#define IDS_PF_FILTER 5600
#define IDS_PF_EXT 5601
#define IDS_PF_TITLE 5602

// The colour button.
#define IDD_CPB 5540
#define IDC_CPB_BUTTON 5541

// The list view export.
#define IDD_LVX 5800
#define IDC_LVX_LIST 5801

// The date formats from the string table, and the hosted controls' dialog.
#define IDS_DT_ROUNDED 8450
#define IDS_DT_SPAN 8451
#define IDD_HFC 8460
