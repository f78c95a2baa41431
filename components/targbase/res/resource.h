// Ids of targbase's editor windows: dialog templates, menu, bitmaps, controls and texts.
#pragma once

// Dialog templates.
#define IDD_EDIT_TARG 209
#define IDD_TARG_PAGE 217
#define IDD_MCU_PAGE 218
#define IDD_MASTER_PAGE 219
#define IDD_SLAVE_PAGE 220
#define IDD_INTMEM_PAGE 221
#define IDD_EXTMEM_PAGE 222
#define IDD_RANGE_EDIT 228
#define IDD_NAME 231

// The target selection control: its face, its toolbox picture and the face's controls.
#define IDD_TARGETINFOSEL 104
#define IDB_TARGETINFOSEL 102
#define IDC_SEL_LIST 201
#define IDC_SEL_PATH 203
#define IDC_SEL_BROWSE 204
#define IDC_SEL_CREATE 298

// The new-target wizard's pages, its node images (13 x 13) and its own controls and texts.
#define IDD_NEW_TARGET 232
#define IDD_NEW_CONTROLLER 233
#define IDD_NEW_MASTER 234
#define IDD_NEW_SLAVE 235
#define IDD_NEW_FINISH 238
#define IDD_NEW_START 239
#define IDB_NEW_FOLDER 239
#define IDB_NEW_UNUSED 237
#define IDB_NEW_FILE 238
#define IDC_NEW_MCU_FAMILY 274
#define IDC_NEW_STEP_BY_STEP 303
#define IDC_NEW_USE_DEFAULT 304
#define IDC_NEW_TREE 305
#define IDC_NEW_LINES 307
#define IDC_NEW_KORVAN_TEXT 311
#define IDS_NEW_TARGET_WIZARD 206
#define IDS_SELECT_FAMILY_FIRST 207
#define IDS_SELECT_DERIVATIVE_FIRST 208
#define IDS_SETUP_FIRST 212
#define IDS_PLEASE_SELECT 216
#define IDS_SELECT_STEP_FIRST 218

// The range list's context menu and its commands.
#define IDR_RANGE_MENU 229
#define ID_RANGE_ADD 32778
#define ID_RANGE_REMOVE 32779
#define ID_RANGE_MODIFY 32780

// Node images (13 x 13) and the check box state images (16 pixels wide).
#define IDB_NODE_MCU 210
#define IDB_NODE_UNUSED 211
#define IDB_NODE_MASTER 212
#define IDB_NODE_SLAVE 213
#define IDB_NODE_INTMEM 214
#define IDB_NODE_EXTMEM 215
#define IDB_NODE_TARGET 216
#define IDB_TREE_STATES 236

// Controls.
#define IDC_TE_DESCRIPTION 229
#define IDC_TE_PATH 230
#define IDC_RANGE_SIZE 231
#define IDC_MCU_MEMLIST 223
#define IDC_RANGE_SPIN 243
#define IDC_EDIT_HELP 247
#define IDC_EDIT_TREE 248
#define IDC_EDIT_PLACEHOLDER 249
#define IDC_TARG_MCULIST 251
#define IDC_MCU_FAMILY 252
#define IDC_MCU_TYPE 253
#define IDC_MCU_STEP 254
#define IDC_CORE_PROTOCOL 260
#define IDC_CORE_SETUP 261
#define IDC_CORE_MASTER 262
#define IDC_MEM_DESCRIPTION 266
#define IDC_RANGE_START 270
#define IDC_RANGE_END 271
#define IDC_PAGE_ADD 272
#define IDC_NODE_NAME 273
#define IDC_ENABLE 274
#define IDC_PAGE_MODIFY 277
#define IDC_PAGE_REMOVE 278
#define IDC_CORE_TYPE 280
#define IDC_CORE_SLAVES 281
#define IDC_MEM_HANDLER 286
#define IDC_MEM_PARAM1 288
#define IDC_MCU_INTCLOCK 289
#define IDC_MCU_EXTCLOCK 290
#define IDC_MEM_RANGES 291
#define IDC_MEM_PARAM0_LABEL 300
#define IDC_MEM_PARAM1_LABEL 301
#define IDC_MEM_PARAM0 302
#define IDC_CORE_SLAVES_LABEL 308

// Texts of the editor and its pages.
#define IDS_COLUMN_NAME 203
#define IDS_COLUMN_FAMILY 204
#define IDS_COLUMN_TYPE 205
#define IDS_SELECT_PARAMETER 214
#define IDS_INVALID_INTCLOCK 215
#define IDS_NO_TARGINTF 219
#define IDS_INVALID_EXTCLOCK 221
#define IDS_RANGE_REFUSED 222
#define IDS_INVALID_FAMILY 223
#define IDS_INVALID_TYPE 224
