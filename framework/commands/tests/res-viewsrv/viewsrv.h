// Resource ids of the view-server test library.
#pragma once

#define IDS_VS_CONTROL 101
#define IDS_VS_DERIVED 102
#define IDS_VS_FIVE 103
#define IDS_VS_NET 104
#define IDS_VS_HTML 105
#define IDS_VS_MISSING 199

#define IDR_VS_CONTROL 201
#define IDR_VS_DERIVED 202
#define IDR_VS_NET 203
#define IDR_VS_DUMP_CONTROL 210
#define IDR_VS_DUMP_DERIVED 211
#define IDR_VS_DUMP_HTML 212
#define IDR_VS_DUMP_NET 213
#define IDR_VS_DUMP_NO_SERVER 214

// The test view server's version, error caption and title.
#define IDS_VS_VERSION 301
#define IDS_VS_CAPTION 302
#define IDS_VS_TITLE 303
