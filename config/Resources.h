#ifndef KORVEL_CONFIG_RESOURCES_H
#define KORVEL_CONFIG_RESOURCES_H
/* Every resource ID and every text the user can see, defined once. Read by the resource
   compiler (KorvelConduit.rc) and by the C++ code, including the native string table,
   so only preprocessor definitions belong here. */

#define IDS_CONDUIT_NAME        1
#define IDS_CURRENT_SETTINGS    8004
#define IDS_ACTION_SYNCHRONIZE  8005
#define IDS_ACTION_DESKTOP_OVERWRITES 8006
#define IDS_ACTION_HANDHELD_OVERWRITES 8007
#define IDS_ACTION_DO_NOTHING   8008
#define IDS_ACTION_GROUP        8009
#define IDS_WORKBOOK_NOT_WRITTEN 8010
#define IDS_WORKBOOK_NOTE       8011

/* The HotSync log entry of a workbook that could not be made, before its cause; and of
   what korvel-export told of a workbook it wrote (a setting it could not use). */
#define KORVEL_TEXT_WORKBOOK_NOT_WRITTEN "Korvel workbook not written: "
#define KORVEL_TEXT_WORKBOOK_NOTE "Korvel workbook: "

/* X(id, text) for every string resource, in ID order. */
#define KORVEL_STRING_TABLE(X) \
    X(IDS_CONDUIT_NAME, "Korvel Conduit") \
    X(IDS_CURRENT_SETTINGS, "%s's Current Settings:") \
    X(IDS_ACTION_SYNCHRONIZE, "Synchronize the files.") \
    X(IDS_ACTION_DESKTOP_OVERWRITES, "Desktop overwrites Palm organizer.") \
    X(IDS_ACTION_HANDHELD_OVERWRITES, "Palm organizer overwrites Desktop.") \
    X(IDS_ACTION_DO_NOTHING, "Do Nothing.") \
    X(IDS_ACTION_GROUP, "Exports Data to a Spreadsheet") \
    X(IDS_WORKBOOK_NOT_WRITTEN, KORVEL_TEXT_WORKBOOK_NOT_WRITTEN) \
    X(IDS_WORKBOOK_NOTE, KORVEL_TEXT_WORKBOOK_NOTE)

/* The "Change HotSync Action" dialogs: 101 for CfgConduit, 399 for ConfigureConduit. */
#define IDD_ACTION_SETTINGS     101
#define IDD_ACTION_PREFERENCE   399

/* Pictures beside the actions. 103 and 104 are addressed but not in the resources. */
#define IDB_ACTION_SYNCHRONIZE  103
#define IDB_ACTION_DESKTOP_OVERWRITES 104
#define IDB_ACTION_HANDHELD_OVERWRITES 105
#define IDB_ACTION_DO_NOTHING   106

/* Controls of the dialogs (OK, Cancel and Help are IDOK, IDCANCEL and IDHELP).
   404, 405, 1000 and 1001 are addressed but in neither dialog. */
#define IDC_ACTION_GROUP        403
#define IDC_SYNCHRONIZE         404
#define IDC_DESKTOP_OVERWRITES  405
#define IDC_HANDHELD_OVERWRITES 406
#define IDC_DO_NOTHING          407
#define IDC_SET_AS_DEFAULT      411
#define IDC_PICTURE_SYNCHRONIZE 1000
#define IDC_PICTURE_DESKTOP_OVERWRITES 1001
#define IDC_PICTURE_HANDHELD_OVERWRITES 1002
#define IDC_PICTURE_DO_NOTHING  1003
#define IDC_DEFAULT_ACTION      1004
#define IDC_NEXT_ACTION         1005
#define IDC_SETTINGS_GROUP      1006

/* Template texts of the dialogs. */
#define KORVEL_DIALOG_CAPTION   "Change HotSync Action"
#define KORVEL_DIALOG_FONT      "MS Sans Serif"
#define KORVEL_TEXT_HANDHELD_OVERWRITES "&Handheld overwrites Desktop"
#define KORVEL_TEXT_DO_NOTHING  "Do &nothing"
#define KORVEL_TEXT_SET_AS_DEFAULT "Set &as default"
#define KORVEL_TEXT_OK          "OK"
#define KORVEL_TEXT_CANCEL      "Cancel"
#define KORVEL_TEXT_HELP        "Help"
#define KORVEL_TEXT_ACTION_GROUP "<Conduit Name HotSync Action Place Holder>"
#define KORVEL_TEXT_ACTION_GROUP_SMALL "<PlaceHolder>"
#define KORVEL_TEXT_SETTINGS_GROUP "<User's Current Settings Place Holder>"
#define KORVEL_TEXT_DEFAULT_LABEL "Default HotSync Action:"
#define KORVEL_TEXT_NEXT_LABEL  "Next HotSync Action:"
#define KORVEL_TEXT_ACTION_VALUE "Static"

/* The help the dialogs open: a file beside the library, and its topic. */
#define KORVEL_HELP_FILE        "hotsync.hlp"
#define KORVEL_HELP_CONTEXT     131471

/* The version resource: KORVEL_VERSION_BINARY and KORVEL_VERSION_TEXT come from the
   project's version (target korvel_version). */
#include "KorvelVersion.h"
#define KORVEL_PRODUCT_NAME     "KV Conduit"

#endif
