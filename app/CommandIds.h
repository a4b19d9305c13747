// Command identifiers of the desktop program. The identifier is the identity of a command: menus,
// the toolbar, accelerators and handlers all refer to it.
#pragma once

inline constexpr int ID_FILE_NEW = 57600;
inline constexpr int ID_FILE_OPEN = 57601;
inline constexpr int ID_FILE_SAVE = 57603;
inline constexpr int ID_FILE_SAVE_AS = 57604;
inline constexpr int ID_FILE_PRINT = 57607;
inline constexpr int ID_FILE_PRINT_DIRECT = 57608;
inline constexpr int ID_FILE_PRINT_PREVIEW = 57609;
inline constexpr int ID_APP_ABOUT = 57664;
inline constexpr int ID_APP_EXIT = 57665;
inline constexpr int ID_EDIT_COPY = 57634;
inline constexpr int ID_EDIT_CUT = 57635;
inline constexpr int ID_EDIT_PASTE = 57637;
inline constexpr int ID_EDIT_UNDO = 57643;
inline constexpr int ID_NEXT_PANE = 57680;
inline constexpr int ID_PREV_PANE = 57681;

inline constexpr int ID_DOWNLOAD_FROM_GAUGE = 32772;
inline constexpr int ID_SAVE_AS_EXCEL = 32783;
inline constexpr int ID_HELP_FILE = 32786;
inline constexpr int ID_PORT_DEVICES = 32790;

// The ComPort menu items, in menu position order (position 1 … 4).
inline constexpr int ID_COMPORT_POS1 = 32774;
inline constexpr int ID_COMPORT_POS2 = 32776;
inline constexpr int ID_COMPORT_POS3 = 32775;
inline constexpr int ID_COMPORT_POS4 = 32781;

inline constexpr int ID_VIEW_APPLOOK_FIRST = 205;
inline constexpr int ID_VIEW_APPLOOK_LAST = 219;
inline constexpr int kDefaultLookId = 210;

// The print preview's toolbar.
inline constexpr int ID_PREVIEW_CLOSE = 58112;
inline constexpr int ID_PREVIEW_NUMPAGE = 58113;
inline constexpr int ID_PREVIEW_NEXT = 58114;
inline constexpr int ID_PREVIEW_PREV = 58115;
inline constexpr int ID_PREVIEW_PRINT = 58116;
inline constexpr int ID_PREVIEW_ZOOMIN = 58117;
inline constexpr int ID_PREVIEW_ZOOMOUT = 58118;

// Toolbar customisation and the user-defined toolbars it can create.
inline constexpr int ID_VIEW_CUSTOMIZE = 126;
inline constexpr int ID_VIEW_USER_TOOLBAR_FIRST = 59432;
inline constexpr int ID_VIEW_USER_TOOLBAR_LAST = 59441;

// The Archive menu.
inline constexpr int ID_ARCHIVE_ADD_SHEET = 32800;
inline constexpr int ID_ARCHIVE_HISTORY = 32801;
inline constexpr int ID_ARCHIVE_LOCATIONS = 32802;
inline constexpr int ID_ARCHIVE_RATES = 32803;
inline constexpr int ID_ARCHIVE_SETTINGS = 32804;
