; The Windows setup program: the ZIP's files installed machine-wide into a folder the user
; chooses, with an uninstaller under the installed programs. Made by cpack in the windows
; build (cmake/SetupProgram.cmake), which defines VERSION, PUBLISHER, STAGED (the folder of
; the stripped files), SIZE_KB and OUTFILE.
;
; It never writes sync20.dll, hslog20.dll or hotsync.hlp, nor registers the conduit with the
; HotSync manager (the manager's own configuration): installed in the manager's folder,
; everything of the manager's stays as it was.
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include MUI2.nsh
!include LogicLib.nsh

!define PRODUCT "Korvel Conduit"
; A name of its own: in the HotSync manager's folder an "uninstall.exe" may be the manager's.
!define UNINSTALLER "KorvelConduit-uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KorvelConduit"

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
!define MUI_WELCOMEPAGE_TEXT "This installs the HotSync conduit of the Korvel exercise log for every user of this computer: KorvelConduit.dll (32-bit), korvel-export.exe, which makes the workbook KorvelLog.xlsx after each HotSync, and INSTALL.txt.$\r$\n$\r$\nClose KorvelLog.xlsx and the HotSync manager before you go on.$\r$\n$\r$\nThe setup program does not register the conduit with the HotSync manager: its last page shows the values to enter there."
!insertmacro MUI_PAGE_WELCOME
!define MUI_DIRECTORYPAGE_TEXT_TOP "The conduit's Help button opens hotsync.hlp from the conduit's own folder: install it in the HotSync manager's folder and Help works; in any other folder everything but Help works. The HotSync manager's own files are never replaced."
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "Now register the conduit"
; No check box below the text, which would take the room of its last lines.
!define MUI_FINISHPAGE_TEXT_LARGE
!define MUI_FINISHPAGE_TEXT "The files are in $INSTDIR.$\r$\n$\r$\nAdd a conduit for the handheld database $\"Korvel Data$\" in the HotSync manager's conduit configuration:$\r$\n$\r$\nCreator ID: KoRv$\r$\nConduit: $INSTDIR\KorvelConduit.dll$\r$\nDirectory: Korvel$\r$\nFile name: KorvelExport.xls$\r$\n$\r$\nThen restart the HotSync manager. INSTALL.txt in that folder has every step."
!define MUI_FINISHPAGE_NOAUTOCLOSE
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "Unregister the conduit in the HotSync manager first, and close the HotSync manager. This removes KorvelConduit.dll, korvel-export.exe and INSTALL.txt from the folder below; the HotSync files of every user (KorvelExport.xls, KorvelLog.xlsx and the backup) stay."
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
  ${AndIf} $1 != $INSTDIR
    Push $1
    Call RefuseFilesInUse
  ${EndIf}

  SetOutPath "$INSTDIR"
  SetOverwrite on
  File "${STAGED}\KorvelConduit.dll"
  File "${STAGED}\korvel-export.exe"
  File "${STAGED}\INSTALL.txt"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  ${If} $1 != ""
  ${AndIf} $1 != $INSTDIR
    Delete "$1\KorvelConduit.dll"
    Delete "$1\korvel-export.exe"
    Delete "$1\INSTALL.txt"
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
Section "Uninstall"
  Push $INSTDIR
  Call un.RefuseFilesInUse
  Delete "$INSTDIR\KorvelConduit.dll"
  Delete "$INSTDIR\korvel-export.exe"
  Delete "$INSTDIR\INSTALL.txt"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  ; The entry only when it is this copy's: another folder's stays with its own uninstaller.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ${EndIf}
SectionEnd
