; The Windows setup of VELDRA to HTML Convertor; scripts/package-windows makes it with makensis.
; Per user by default, into %LOCALAPPDATA%\Programs without administrator rights; for every user of the
; machine with /AllUsers (from an elevated prompt). Silent with /S. An earlier version is uninstalled by
; its own uninstaller first, so nothing of it stays stale, and files the user made stay where they are.
; makensis is given VERSION, OUTFILE, ICON, LICENSE and FILES, the list of files that
; scripts/package-windows writes (the macros InstallProgram, RemoveProgram, InstallSamples, RemoveSamples).
Unicode true
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include LogicLib.nsh
!include FileFunc.nsh
!include "${FILES}"

!define PRODUCT "VELDRA to HTML Convertor"
!define PUBLISHER "The VELDRA to HTML Convertor developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\veldra"
; The folder of the sample tables, in the user's Documents, or in the Public Documents for all users:
; a folder its users may publish into.
!define SAMPLES "$DOCUMENTS\VELDRA sample tables"
!define MENU "$SMPROGRAMS\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
BrandingText "${PRODUCT} ${VERSION}"
InstallDir ""
ShowInstDetails show
ShowUninstDetails show
LicenseData "${LICENSE}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) 2026 ${PUBLISHER}, MIT licence"

Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Installing for all users writes where only administrators may: the setup must run elevated for it.
!macro ChooseAllUsers
  UserInfo::GetAccountType
  Pop $1
  ${If} $1 != "Admin"
    MessageBox MB_ICONSTOP|MB_OK "Installing for all users needs administrator rights: run the setup as administrator." /SD IDOK
    SetErrorLevel 740 ; ERROR_ELEVATION_REQUIRED
    Quit
  ${EndIf}
  SetShellVarContext all
!macroend

Function .onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/AllUsers" $1
  ${IfNot} ${Errors}
    !insertmacro ChooseAllUsers
    ${If} $INSTDIR == ""
      StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
    ${EndIf}
  ${Else}
    SetShellVarContext current
    ${If} $INSTDIR == ""
      StrCpy $INSTDIR "$LOCALAPPDATA\Programs\${PRODUCT}"
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "Install"
  ; An earlier version of this mode: its own uninstaller takes away exactly the files it installed, in
  ; place (_?=), and leaves the user's own.
  ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\uninstall.exe"
    DetailPrint "Removing the earlier version in $0"
    ClearErrors
    ExecWait '"$0\uninstall.exe" /S _?=$0' $1
    ${If} ${Errors}
    ${OrIf} $1 != 0
      MessageBox MB_ICONSTOP|MB_OK "The earlier version in $0 could not be removed." /SD IDOK
      SetErrorLevel 2
      Abort
    ${EndIf}
    Delete "$0\uninstall.exe"
    RMDir "$0"
  ${EndIf}

  SetOutPath "$INSTDIR"
  !insertmacro InstallProgram
  WriteUninstaller "$INSTDIR\uninstall.exe"
  SetOutPath "${SAMPLES}"
  !insertmacro InstallSamples

  ; The window starts in the program's folder, which holds no customer table: it then takes the one
  ; beside the repair table chosen, never one from wherever the shortcut happened to start.
  CreateDirectory "${MENU}"
  SetOutPath "$INSTDIR"
  CreateShortcut "${MENU}\${PRODUCT}.lnk" "$INSTDIR\veldra.exe" "" "$INSTDIR\veldra.exe" 0
  CreateShortcut "${MENU}\Sample tables.lnk" "${SAMPLES}"

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\veldra.exe,0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; The uninstaller serves the mode it was installed in: the one whose entry names its folder.
Function un.onInit
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    !insertmacro ChooseAllUsers
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd

Section "Uninstall"
  !insertmacro RemoveProgram
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  !insertmacro RemoveSamples
  RMDir "${SAMPLES}"
  Delete "${MENU}\${PRODUCT}.lnk"
  Delete "${MENU}\Sample tables.lnk"
  RMDir "${MENU}"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
