; The Windows setup program: Лорвенти for the current user, no administrator.
; makensis runs it from the mingw build (cmake/lorventi_setup.cmake), which
; defines VERSION (four numbers), EXE, ICO, LICENSE, OUTFILE and, once the
; screen saver is built, SCR.
;
; Exit codes (the README lists them): 0 done; 1 cancelled; 2 failed (a file
; could not be written); 3 a newer version is installed, nothing changed.
Unicode True
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma
SetDateSave off
ManifestDPIAware true
; A file that cannot be written (the program running, say) fails the setup
; (exit code 2) rather than being skipped, which a silent setup would do.
AllowSkipFiles off

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh

!define NAME "Лорвенти"
!define PUBLISHER "Lorventi developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Lorventi"
!define DESKTOP_KEY "Control Panel\Desktop"
!define EXIT_NEWER_INSTALLED 3

Name "${NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Lorventi"
; An upgrade or a repair goes where the installed copy is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" InstallLocation
BrandingText "${NAME} ${VERSION}"

; The program's icon on the setup program, its wizard and the uninstaller.
!define MUI_ICON "${ICO}"
!define MUI_UNICON "${ICO}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\lorventi.exe"
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_DIRECTORY
!ifdef SCR
  !insertmacro MUI_PAGE_COMPONENTS
!endif
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The wizard speaks the system's language: Russian there, English elsewhere
; (the first is the default).
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Russian"

LangString NewerInstalled ${LANG_ENGLISH} \
  "${NAME} $0 is installed, which is newer than this setup's ${VERSION}. Remove it first to install ${VERSION}."
LangString NewerInstalled ${LANG_RUSSIAN} \
  "Установлена версия ${NAME} $0, новее этой (${VERSION}). Чтобы установить ${VERSION}, сначала удалите её."
LangString ProgramSection ${LANG_ENGLISH} "${NAME}"
LangString ProgramSection ${LANG_RUSSIAN} "${NAME}"
LangString SaverSection ${LANG_ENGLISH} "Make it the screen saver"
LangString SaverSection ${LANG_RUSSIAN} "Сделать заставкой экрана"

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "Lorventi"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${NAME} ${VERSION} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "OriginalFilename" "lorventi-${VERSION}-setup.exe"

Section "$(ProgramSection)" SecProgram
  SectionIn RO
  ; The copy installed before, if it was in another folder (/D=), goes.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" InstallLocation
  ${If} $0 != ""
  ${AndIf} $0 != $INSTDIR
    Delete "$0\lorventi.exe"
    Delete "$0\LICENSE"
    Delete "$0\lorventi.scr"
    Delete "$0\uninstall.exe"
    RMDir "$0"
    RMDir "$LOCALAPPDATA\Programs"
    !ifdef SCR
      ReadRegStr $1 HKCU "${DESKTOP_KEY}" SCRNSAVE.EXE
      ${If} $1 == "$0\lorventi.scr"
        WriteRegStr HKCU "${DESKTOP_KEY}" SCRNSAVE.EXE "$INSTDIR\lorventi.scr"
      ${EndIf}
    !endif
  ${EndIf}

  SetOutPath "$INSTDIR"
  File "/oname=lorventi.exe" "${EXE}"
  File "/oname=LICENSE" "${LICENSE}"
  !ifdef SCR
    File "/oname=lorventi.scr" "${SCR}"
  !endif
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\lorventi.exe" "" "$INSTDIR\lorventi.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" DisplayName "${NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" DisplayVersion "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" Publisher "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" DisplayIcon "$INSTDIR\lorventi.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" InstallLocation "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" UninstallString '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" QuietUninstallString '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" NoModify 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" NoRepair 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" EstimatedSize $0
SectionEnd

!ifdef SCR
; Off unless chosen (on the components page, or /SCREENSAVER when silent).
; What the desktop had before is kept in the Uninstall key, for the uninstall
; to put back while the screen saver is still this one.
Section /o "$(SaverSection)" SecSaver
  ReadRegStr $0 HKCU "${DESKTOP_KEY}" SCRNSAVE.EXE
  ${If} $0 != "$INSTDIR\lorventi.scr"
    ClearErrors
    ReadRegStr $0 HKCU "${DESKTOP_KEY}" SCRNSAVE.EXE
    ${IfNot} ${Errors}
      WriteRegStr HKCU "${UNINSTALL_KEY}" PreviousScreenSaver $0
    ${EndIf}
    ClearErrors
    ReadRegStr $0 HKCU "${DESKTOP_KEY}" ScreenSaveActive
    ${IfNot} ${Errors}
      WriteRegStr HKCU "${UNINSTALL_KEY}" PreviousScreenSaveActive $0
    ${EndIf}
  ${EndIf}
  WriteRegStr HKCU "${DESKTOP_KEY}" SCRNSAVE.EXE "$INSTDIR\lorventi.scr"
  WriteRegStr HKCU "${DESKTOP_KEY}" ScreenSaveActive "1"
SectionEnd
!endif

Function .onInit
  SetShellVarContext current
  !ifdef SCR
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/SCREENSAVER" $1
    ${IfNot} ${Errors}
      !insertmacro SelectSection ${SecSaver}
    ${EndIf}
  !endif
  ; A newer version installed is left as it is; the same or an older one is
  ; replaced in place.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" DisplayVersion
  ${If} $0 != ""
    ${VersionCompare} $0 "${VERSION}" $1
    ${If} $1 == 1
      MessageBox MB_OK|MB_ICONSTOP "$(NewerInstalled)" /SD IDOK
      SetErrorLevel ${EXIT_NEWER_INSTALLED}
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

!macro RestoreDesktopValue name previous
  ClearErrors
  ReadRegStr $1 HKCU "${UNINSTALL_KEY}" ${previous}
  ${If} ${Errors}
    DeleteRegValue HKCU "${DESKTOP_KEY}" ${name}
  ${Else}
    WriteRegStr HKCU "${DESKTOP_KEY}" ${name} $1
  ${EndIf}
!macroend

Section "Uninstall"
  ; The screen saver goes back to what it was, unless another was chosen
  ; since.
  ReadRegStr $0 HKCU "${DESKTOP_KEY}" SCRNSAVE.EXE
  ${If} $0 == "$INSTDIR\lorventi.scr"
    !insertmacro RestoreDesktopValue SCRNSAVE.EXE PreviousScreenSaver
    !insertmacro RestoreDesktopValue ScreenSaveActive PreviousScreenSaveActive
  ${EndIf}

  Delete "$SMPROGRAMS\${NAME}.lnk"
  Delete "$INSTDIR\lorventi.exe"
  Delete "$INSTDIR\LICENSE"
  Delete "$INSTDIR\lorventi.scr"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey /ifempty HKCU "Software\Microsoft\Windows\CurrentVersion\Uninstall"
  ; (NSIS runs the uninstaller from a copy of it in %TEMP%, so that this
  ; one can be deleted; the copy deletes itself at the next restart.)
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; The per-user programs folder, if nothing else is in it.
  RMDir "$LOCALAPPDATA\Programs"
SectionEnd
