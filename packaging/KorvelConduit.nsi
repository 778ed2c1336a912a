; The Windows setup program: the ZIP's files installed machine-wide into a folder the user
; chooses, with an uninstaller under the installed programs. Made by cpack in the windows
; build (cmake/SetupProgram.cmake), which defines VERSION, PUBLISHER, STAGED (the folder of
; the stripped files), SIZE_KB and OUTFILE.
;
; It never writes sync20.dll, hslog20.dll or hotsync.hlp, nor registers the conduit with the
; HotSync manager (the manager's own configuration): installed in the manager's folder,
; everything of the manager's stays as it was. Every file it writes has a name of the
; conduit's own (its install text too: an INSTALL.txt there may be the manager's), and the
; uninstaller removes those files only in the folder that the uninstall entry records.
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include MUI2.nsh
!include LogicLib.nsh

!define PRODUCT "Korvel Conduit"
; A name of its own: in the HotSync manager's folder an "uninstall.exe" may be the manager's.
!define UNINSTALLER "KorvelConduit-uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KorvelConduit"
!define INSTALL_TEXT "KorvelConduit-INSTALL.txt"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
; A 32-bit conduit for a 32-bit HotSync manager: Program Files (x86) on 64-bit Windows.
InstallDir "$PROGRAMFILES32\${PRODUCT}"
; Installing again goes where the earlier version is, unless another folder is chosen.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TITLE "${PRODUCT} ${VERSION}"
!define MUI_WELCOMEPAGE_TEXT "This installs the HotSync conduit of the Korvel exercise log for every user of this computer: KorvelConduit.dll (32-bit), korvel-export.exe, which makes the workbook KorvelLog.xlsx after each HotSync, and ${INSTALL_TEXT}.$\r$\n$\r$\nClose KorvelLog.xlsx and the HotSync manager before you go on.$\r$\n$\r$\nThe setup program does not register the conduit with the HotSync manager: its last page shows the values to enter there."
!insertmacro MUI_PAGE_WELCOME
!define MUI_DIRECTORYPAGE_TEXT_TOP "The conduit's Help button opens hotsync.hlp from the conduit's own folder: install it in the HotSync manager's folder and Help works; in any other folder everything but Help works. The HotSync manager's own files are never replaced."
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "Now register the conduit"
; No check box below the text, which would take the room of its last lines.
!define MUI_FINISHPAGE_TEXT_LARGE
!define MUI_FINISHPAGE_TEXT "The files are in $INSTDIR.$\r$\n$\r$\nAdd a conduit for the handheld database $\"Korvel Data$\" in the HotSync manager's conduit configuration:$\r$\n$\r$\nCreator ID: KoRv$\r$\nConduit: $INSTDIR\KorvelConduit.dll$\r$\nDirectory: Korvel$\r$\nFile name: KorvelExport.xls$\r$\n$\r$\nThen restart the HotSync manager. ${INSTALL_TEXT} in that folder has every step."
!define MUI_FINISHPAGE_NOAUTOCLOSE
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "Unregister the conduit in the HotSync manager first, and close the HotSync manager. This removes KorvelConduit.dll, korvel-export.exe and ${INSTALL_TEXT} from the folder below; the HotSync files of every user (KorvelExport.xls, KorvelLog.xlsx and the backup) stay."
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${PUBLISHER}"

; Both programs: refused without an administrator, since the files go where every user's
; HotSync manager loads them from (exit status 740, Windows' "elevation required").
!macro RequireAdministrator
  SetShellVarContext all
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "admin"
    MessageBox MB_ICONSTOP "${PRODUCT} is installed for every user of this computer, which takes an administrator. Run this program again as an administrator (right-click it, then Run as administrator)." /SD IDOK
    SetErrorLevel 740
    Quit
  ${EndIf}
!macroend

; Nothing is replaced or removed while a program holds the conduit or korvel-export.exe
; (the HotSync manager has the DLL loaded; a HotSync may be running korvel-export): a
; loaded or running file cannot be opened for writing. Asked before any file is touched,
; so that a refusal leaves the earlier version whole. Retry asks again; Cancel (and /S)
; ends the program with exit status 2 and changes nothing.
!macro RefuseFilesInUse UN
Function ${UN}RefuseFilesInUse
  Exch $R0  ; the folder
  Push $R1
  Push $R2
  check:
  StrCpy $R1 ""
  ${If} ${FileExists} "$R0\KorvelConduit.dll"
    ClearErrors
    FileOpen $R2 "$R0\KorvelConduit.dll" a
    ${If} ${Errors}
      StrCpy $R1 "$R0\KorvelConduit.dll"
    ${Else}
      FileClose $R2
    ${EndIf}
  ${EndIf}
  ${If} $R1 == ""
  ${AndIf} ${FileExists} "$R0\korvel-export.exe"
    ClearErrors
    FileOpen $R2 "$R0\korvel-export.exe" a
    ${If} ${Errors}
      StrCpy $R1 "$R0\korvel-export.exe"
    ${Else}
      FileClose $R2
    ${EndIf}
  ${EndIf}
  ${If} $R1 != ""
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$R1 is in use, most likely by the HotSync manager. Close the HotSync manager (and wait for a HotSync to end), then click Retry. Nothing has been changed." /SD IDCANCEL IDRETRY check
    DetailPrint "$R1 is in use: nothing was changed. Close the HotSync manager and run this program again."
    SetErrorLevel 2
    ; An uninstaller's Abort would end with status 0: it quits with its own.
    !if "${UN}" == "un."
      Quit
    !else
      Abort
    !endif
  ${EndIf}
  Pop $R2
  Pop $R1
  Pop $R0
FunctionEnd
!macroend
!insertmacro RefuseFilesInUse ""
!insertmacro RefuseFilesInUse "un."

; A folder as what it is, so that two spellings of one folder (a short name such as
; C:\PROGRA~1\KORVEL~1, another case, a trailing backslash, "..") compare equal: its full
; path, in its long form where the folder exists. Takes the folder on the stack, leaves
; the canonical one there.
!macro CanonicalFolder UN
Function ${UN}CanonicalFolder
  Exch $R0
  Push $R1
  Push $R2
  GetFullPathName $R1 $R0
  ${If} $R1 != ""
    StrCpy $R0 $R1
  ${EndIf}
  System::Call 'kernel32::GetLongPathNameW(w R0, w .R1, i ${NSIS_MAX_STRLEN}) i .R2'
  ${If} $R2 > 0
  ${AndIf} $R2 < ${NSIS_MAX_STRLEN}
    StrCpy $R0 $R1
  ${EndIf}
  ; No trailing backslash but a drive's root's own.
  StrLen $R2 $R0
  ${If} $R2 > 3
    StrCpy $R1 $R0 1 -1
    ${If} $R1 == "\"
      StrCpy $R0 $R0 -1
    ${EndIf}
  ${EndIf}
  Pop $R2
  Pop $R1
  Exch $R0
FunctionEnd
!macroend
!insertmacro CanonicalFolder ""
!insertmacro CanonicalFolder "un."

Function .onInit
  !insertmacro RequireAdministrator
  ; The uninstall entry is kept in the 32-bit view of the registry, where a 32-bit program
  ; on 64-bit Windows looks for it.
  SetRegView 32
FunctionEnd

Function un.onInit
  !insertmacro RequireAdministrator
  SetRegView 32
FunctionEnd

Section "Korvel Conduit"
  SectionIn RO
  ; An earlier version in another folder goes once this one is in place: one entry, one copy.
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  Push $INSTDIR
  Call RefuseFilesInUse
  ${If} $1 != ""
    Push $1
    Call RefuseFilesInUse
  ${EndIf}

  ; Once the folder exists, both are known as what they are: the earlier install may be
  ; this folder under another spelling, and the entry records the long one.
  SetOutPath "$INSTDIR"
  Push $INSTDIR
  Call CanonicalFolder
  Pop $INSTDIR
  ${If} $1 != ""
    Push $1
    Call CanonicalFolder
    Pop $1
  ${EndIf}
  SetOutPath "$INSTDIR"
  SetOverwrite on
  File "${STAGED}\KorvelConduit.dll"
  File "${STAGED}\korvel-export.exe"
  File "${STAGED}\${INSTALL_TEXT}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  ${If} $1 != ""
  ${AndIf} $1 != $INSTDIR
    Delete "$1\KorvelConduit.dll"
    Delete "$1\korvel-export.exe"
    Delete "$1\${INSTALL_TEXT}"
    Delete "$1\${UNINSTALLER}"
    RMDir "$1"
  ${EndIf}

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${UNINSTALLER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Exactly the files the setup wrote, and the folder only when that leaves it empty: in the
; HotSync manager's folder everything else stays. Users' HotSync folders are never touched.
; Only in the folder the uninstall entry records: a copy of this program in another folder
; removes nothing there (the files of those names may be another copy's, from the ZIP),
; and leaves the install and its entry as they are.
Section "Uninstall"
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  Push $INSTDIR
  Call un.CanonicalFolder
  Pop $1
  ${If} $0 != ""
    Push $0
    Call un.CanonicalFolder
    Pop $0
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 != $1
    MessageBox MB_ICONSTOP "$1 is not where ${PRODUCT} is installed: nothing was removed. Remove ${PRODUCT} from the installed programs instead." /SD IDOK
    DetailPrint "$1 is not where ${PRODUCT} is installed: nothing was removed."
    SetErrorLevel 2
    Quit
  ${EndIf}
  Push $INSTDIR
  Call un.RefuseFilesInUse
  Delete "$INSTDIR\KorvelConduit.dll"
  Delete "$INSTDIR\korvel-export.exe"
  Delete "$INSTDIR\${INSTALL_TEXT}"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
