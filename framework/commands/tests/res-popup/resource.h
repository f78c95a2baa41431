// Resources of the popup menu tests.
#define IDR_POPUP_TOOLS 310
#define ID_POPUP_ALPHA 100
#define ID_POPUP_BETA 101
