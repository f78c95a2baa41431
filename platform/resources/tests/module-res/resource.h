// Ids of the test module's resources.
#define IDS_HELLO 100
#define IDS_UNICODE 101
#define IDS_LAST_IN_BLOCK 111
#define IDS_FORMAT 33024
#define IDD_CONNECT 206
#define IDC_RETRY 1001
#define IDC_INTERVAL 1002
#define IDB_TOOLBAR 109
