// The "Change HotSync Action" dialog and the two entries through which the host shows it.
#include "config/ActionDialog.h"

#include <commctrl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "abi/ConduitExports.h"
#include "config/ModuleState.h"
#include "config/HelpPath.h"
#include "config/Resources.h"

namespace {

constexpr std::uint32_t kSettingsVersion = 1;
// ActionSettings::preference: the choice becomes the default, or holds for the next
// HotSync only.
constexpr std::uint32_t kPreferenceDefault = 1;
constexpr std::uint32_t kPreferenceOnce = 2;
constexpr int kTextSize = 256;
// wsprintfA never writes more than 1024 characters, its NUL included.
constexpr int kFormattedSize = 1025;
constexpr COLORREF kPictureBackground = RGB(0xC0, 0xC0, 0xC0);

// The record of the open dialog (only one is open at a time), and whether OK wrote it.
ActionSettings* dialogRecord = nullptr;
bool confirmed = false;

struct ActionChoice {
    int button;
    UINT text;
};

// Codes compare unsigned: a negative code counts as "any other".
ActionChoice ChoiceFor(std::uint32_t action) {
    if (action <= kSyncSynchronizeAlternate) return {IDC_SYNCHRONIZE, IDS_ACTION_SYNCHRONIZE};
    if (action == kSyncHandheldOverwrites) return {IDC_HANDHELD_OVERWRITES, IDS_ACTION_HANDHELD_OVERWRITES};
    if (action == kSyncDesktopOverwrites) return {IDC_DESKTOP_OVERWRITES, IDS_ACTION_DESKTOP_OVERWRITES};
    return {IDC_DO_NOTHING, IDS_ACTION_DO_NOTHING};
}

void LoadText(UINT id, char (&buffer)[kTextSize]) {
    buffer[0] = '\0';
    LoadStringA(module_state::ResourceModule(), id, buffer, kTextSize);
}

void InitDialog(HWND dialog, ActionSettings* record) {
    char text[kTextSize];
    LoadText(IDS_ACTION_GROUP, text);
    SetDlgItemTextA(dialog, IDC_ACTION_GROUP, text);
    LoadText(IDS_CONDUIT_NAME, text);
    SetWindowTextA(dialog, text);
    LoadActionBitmaps(dialog);
    dialogRecord = record;

    const ActionChoice next = ChoiceFor(record->temporaryAction);
    CheckRadioButton(dialog, IDC_SYNCHRONIZE, IDC_DO_NOTHING, next.button);
    LoadText(next.text, text);
    if (record->creatorId == 0) return;

    SetDlgItemTextA(dialog, IDC_NEXT_ACTION, text);
    LoadText(ChoiceFor(record->permanentAction).text, text);
    SetDlgItemTextA(dialog, IDC_DEFAULT_ACTION, text);

    // The host's name need not be terminated: read no further than its field.
    char userName[sizeof record->userName + 1];
    std::memcpy(userName, record->userName, sizeof record->userName);
    userName[sizeof record->userName] = '\0';
    char format[kTextSize];
    LoadText(IDS_CURRENT_SETTINGS, format);
    char caption[kFormattedSize];
    wsprintfA(caption, format, userName);
    SetDlgItemTextA(dialog, IDC_SETTINGS_GROUP, caption);
}

// The help file lies beside the library. Nothing opens when the library's own path
// does not fit or the help path would not.
void OpenHelp(HWND dialog) {
    char libraryPath[kTextSize];
    const DWORD length = GetModuleFileNameA(module_state::FileModule(), libraryPath, sizeof libraryPath);
    if (length == 0 || length >= sizeof libraryPath) return;
    char helpPath[kTextSize];
    if (!HelpFilePath(libraryPath, helpPath, sizeof helpPath)) return;
    WinHelpA(dialog, helpPath, HELP_CONTEXT, KORVEL_HELP_CONTEXT);
}

// Only commands with notification code 0 count, so the whole wParam is compared.
INT_PTR Command(HWND dialog, WPARAM command) {
    switch (command) {
    case IDOK: {
        std::uint32_t action = kSyncDoNothing;
        if (IsDlgButtonChecked(dialog, IDC_SYNCHRONIZE) == BST_CHECKED) {
            action = kSyncSynchronize;
        } else if (IsDlgButtonChecked(dialog, IDC_DESKTOP_OVERWRITES) == BST_CHECKED) {
            action = kSyncDesktopOverwrites;
        } else if (IsDlgButtonChecked(dialog, IDC_HANDHELD_OVERWRITES) == BST_CHECKED) {
            action = kSyncHandheldOverwrites;
        }
        const bool isDefault = IsDlgButtonChecked(dialog, IDC_SET_AS_DEFAULT) == BST_CHECKED;
        if (dialogRecord != nullptr) {
            dialogRecord->newAction = action;
            dialogRecord->preference = isDefault ? kPreferenceDefault : kPreferenceOnce;
            confirmed = true;
        }
        EndDialog(dialog, 0);
        return TRUE;
    }
    case IDCANCEL:
        EndDialog(dialog, 1);
        return TRUE;
    case IDHELP:
        OpenHelp(dialog);
        return TRUE;
    case IDC_SYNCHRONIZE:
    case IDC_DESKTOP_OVERWRITES:
    case IDC_HANDHELD_OVERWRITES:
    case IDC_DO_NOTHING:
        // The radio buttons are not automatic.
        CheckRadioButton(dialog, IDC_SYNCHRONIZE, IDC_DO_NOTHING, static_cast<int>(command));
        return FALSE;
    default:
        return FALSE;
    }
}

// Shows one action dialog modally over the foreground window; true when the user
// pressed OK and the record was written. A dialog that could not be shown can end
// with 0 too, so OK is known from the procedure, not from the result alone.
bool ShowActionDialog(WORD templateId, ActionSettings* record) {
    confirmed = false;
    const INT_PTR result = DialogBoxParamA(module_state::ResourceModule(), MAKEINTRESOURCEA(templateId),
                                           GetForegroundWindow(), ActionDialogProc,
                                           reinterpret_cast<LPARAM>(record));
    // The record may be the caller's local: never keep it past the dialog.
    dialogRecord = nullptr;
    const bool ok = result == 0 && confirmed;
    confirmed = false;
    return ok;
}

}  // namespace

INT_PTR CALLBACK ActionDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        if (lParam != 0) InitDialog(dialog, reinterpret_cast<ActionSettings*>(lParam));
        return FALSE;
    case WM_SYSCOLORCHANGE:
        LoadActionBitmaps(dialog);
        return FALSE;
    case WM_DESTROY:
        ReleaseActionBitmaps(dialog);
        return FALSE;
    case WM_HELP:
        OpenHelp(dialog);
        return TRUE;
    case WM_COMMAND:
        return Command(dialog, wParam);
    default:
        return FALSE;
    }
}

namespace {

struct Picture {
    int bitmap;
    int control;
};

const Picture kPictures[] = {
    {IDB_ACTION_SYNCHRONIZE, IDC_PICTURE_SYNCHRONIZE},
    {IDB_ACTION_DESKTOP_OVERWRITES, IDC_PICTURE_DESKTOP_OVERWRITES},
    {IDB_ACTION_HANDHELD_OVERWRITES, IDC_PICTURE_HANDHELD_OVERWRITES},
    {IDB_ACTION_DO_NOTHING, IDC_PICTURE_DO_NOTHING},
};

}  // namespace

// A static control does not own the bitmap it is given: the pictures shown last are
// deleted with the dialog, or every opening would leak them in the host's process.
void ReleaseActionBitmaps(HWND dialog) {
    for (const Picture& picture : kPictures) {
        HWND control = GetDlgItem(dialog, picture.control);
        if (control == nullptr) continue;
        const LRESULT shown = SendMessageA(control, STM_SETIMAGE, IMAGE_BITMAP, 0);
        if (shown != 0) DeleteObject(reinterpret_cast<HGDIOBJ>(shown));
    }
}

void LoadActionBitmaps(HWND dialog) {
    for (const Picture& picture : kPictures) {
        COLORMAP background = {kPictureBackground, GetSysColor(COLOR_BTNFACE)};
        HBITMAP bitmap = CreateMappedBitmap(module_state::ResourceModule(), picture.bitmap, 0, &background, 1);
        HWND control = GetDlgItem(dialog, picture.control);
        if (control == nullptr) {
            if (bitmap != nullptr) DeleteObject(bitmap);
            continue;
        }
        const LRESULT previous = SendMessageA(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
        HGDIOBJ shown = reinterpret_cast<HGDIOBJ>(previous);
        if (shown != nullptr && shown != bitmap) DeleteObject(shown);
    }
}

extern "C" {

std::int32_t KORVEL_CDECL CfgConduit(std::int32_t kind, ActionSettings* settings, std::uint32_t* sizePointer) {
    if (settings == nullptr) return kErrNullInput;
    if (sizePointer == nullptr) return kErrCfgNullSize;
    if (*sizePointer != sizeof(ActionSettings)) return kErrCfgBadSize;
    if (kind != 0) return kErrCfgBadKind;
    if (settings->version != kSettingsVersion) return kErrCfgBadVersion;

    ConduitInfoRequest request = {};
    request.version = 1;
    request.size = sizeof request;
    request.creatorId = settings->creatorId;
    request.userId = settings->userId;
    // The field as it is, terminated or not: never more than its 64 bytes.
    std::memcpy(request.userName, settings->userName, sizeof request.userName);
    char name[kTextSize];
    std::uint32_t nameSize = sizeof name;
    const std::int32_t info = GetConduitInfo(kInfoDisplayName, &request, name, &nameSize);
    if (info != kConduitOk) return info;

    ShowActionDialog(IDD_ACTION_SETTINGS, settings);
    return kConduitOk;
}

std::int32_t KORVEL_CDECL ConfigureConduit(PreferenceRecord* record) {
    const std::uint32_t current = static_cast<std::uint32_t>(record->syncType);
    ActionSettings local = {};
    local.version = kSettingsVersion;
    local.size = sizeof local;
    local.permanentAction = current;
    local.temporaryAction = current;
    local.newAction = current;
    local.preference = kPreferenceOnce;
    if (!ShowActionDialog(IDD_ACTION_PREFERENCE, &local)) return kConduitRefused;
    record->syncType = static_cast<std::int32_t>(local.newAction);
    record->preference = static_cast<std::int32_t>(local.preference);
    return kConduitOk;
}

}  // extern "C"
