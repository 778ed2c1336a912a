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

/* X(id, text) for every string resource, in ID order. */
#define KORVEL_STRING_TABLE(X) \
    X(IDS_CONDUIT_NAME, "Korvel Conduit") \
    X(IDS_CURRENT_SETTINGS, "%s's Current Settings:") \
    X(IDS_ACTION_SYNCHRONIZE, "Synchronize the files.") \
    X(IDS_ACTION_DESKTOP_OVERWRITES, "Desktop overwrites Palm organizer.") \
    X(IDS_ACTION_HANDHELD_OVERWRITES, "Palm organizer overwrites Desktop.") \
    X(IDS_ACTION_DO_NOTHING, "Do Nothing.") \
    X(IDS_ACTION_GROUP, "Exports Data to a Spreadsheet")

/* The version resource. */
#define KORVEL_VERSION_BINARY   1,0,0,1
#define KORVEL_VERSION_TEXT     "1.0.0.1"
#define KORVEL_PRODUCT_NAME     "KV Conduit"

#endif
