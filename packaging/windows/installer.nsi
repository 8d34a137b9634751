; The per-user installer of the Windows build, made by scripts/package-windows with makensis:
;
;   makensis -DVERSION=<x.y.z> -DSTAGE=<folder> -DICON=<.ico> -DOUTFILE=<setup.exe>
;            [-DSIGN=<command>] installer.nsi
;
; STAGE holds what is installed: ov-shell.exe, WebView2Loader.dll, the loader's licence and the
; notices of the libraries linked into ov-shell.exe (THIRD-PARTY-NOTICES.txt).
; SIGN, when given, signs the uninstaller before it is packed (called with the file's path).
;
; The program goes to %LOCALAPPDATA%\Programs\Oakvale, a folder the player may write, so that
; the shell can replace itself there; no administrator rights are asked for. The player's data
; (%LOCALAPPDATA%\Oakvale) is the shell's, never the installer's: uninstalling leaves it.
; /S installs or uninstalls silently.

; A 64-bit installer for a 64-bit program: it runs where ov-shell.exe runs (and under a Wine
; without 32-bit support), and reads the registry's native view.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!define APP "Oakvale"
!define PUBLISHER "RU-VARAZED"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Oakvale"
; The WebView2 runtime's client id, under which its updater keeps the installed version ("pv").
!define WEBVIEW2_CLIENT "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/"

Name "${APP}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${APP} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${APP}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${APP} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright 2026 ${PUBLISHER}"

!ifdef SIGN
  !uninstfinalize '"${SIGN}" "%1"'
!endif

!include "MUI2.nsh"
!include "FileFunc.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\ov-shell.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${APP}"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; What the installer and a self-update put in the folder. The shell's update renames the
; running ov-shell.exe to ov-shell.old and moves the new build in from ov-shell.new; an
; interrupted one leaves either behind.
!macro DeleteProgramFiles
  Delete "$INSTDIR\ov-shell.exe"
  Delete "$INSTDIR\ov-shell.new"
  Delete "$INSTDIR\ov-shell.old"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\LICENSE-WebView2Loader.txt"
  Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
!macroend

Section "Oakvale"
  SetOutPath "$INSTDIR"
  !insertmacro DeleteProgramFiles
  File "${STAGE}/ov-shell.exe"
  File "${STAGE}/WebView2Loader.dll"
  File "${STAGE}/LICENSE-WebView2Loader.txt"
  File "${STAGE}/THIRD-PARTY-NOTICES.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\ov-shell.exe" "" "$INSTDIR\ov-shell.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\ov-shell.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  Call CheckWebView2
SectionEnd

; The runtime is installed when its client key holds a version ("pv") that is neither empty nor
; 0.0.0.0: machine-wide under the 32-bit view of HKLM (WOW6432Node on 64-bit Windows), or for
; this user under HKCU. Only a message: the installer downloads nothing.
Function CheckWebView2
  SetRegView 64
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  SetRegView lastused
  StrCmp $0 "" 0 +2
    ReadRegStr $0 HKCU "Software\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  StrCmp $0 "" missing
  StrCmp $0 "0.0.0.0" missing
  DetailPrint "Microsoft Edge WebView2 runtime: $0"
  Return
missing:
  DetailPrint "Microsoft Edge WebView2 runtime: not installed; ${APP} needs it: ${WEBVIEW2_PAGE}"
  MessageBox MB_OK|MB_ICONINFORMATION "${APP} shows the game with the Microsoft Edge WebView2 \
    runtime, which this computer does not have yet.$\r$\n$\r$\nGet the Evergreen runtime from \
    Microsoft's WebView2 page and install it before playing:$\r$\n${WEBVIEW2_PAGE}" /SD IDOK
FunctionEnd

Section "Uninstall"
  !insertmacro DeleteProgramFiles
  ; What the shell's check that it may replace itself leaves when it is killed mid-check.
  Delete "$INSTDIR\.ov-write-check-*"
  Delete "$INSTDIR\uninstall.exe"
  ; Only an empty folder: files the player put there stay.
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${APP}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
