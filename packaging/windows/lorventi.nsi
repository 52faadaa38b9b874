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
  ; The description under the list, which leaves the list the page's width:
  ; beside it, the list is too narrow for the Russian names.
  !define MUI_COMPONENTSPAGE_SMALLDESC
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
LangString NotOurs ${LANG_ENGLISH} \
  "$INSTDIR already holds a file this setup would replace (lorventi.exe, LICENSE, lorventi.scr or uninstall.exe), and it is not from an install of ${NAME}. Choose another folder."
LangString NotOurs ${LANG_RUSSIAN} \
  "В папке $INSTDIR уже есть файл, который эта установка заменила бы (lorventi.exe, LICENSE, lorventi.scr или uninstall.exe), и он не от установки ${NAME}. Выберите другую папку."
LangString NotOursShortcut ${LANG_ENGLISH} \
  "The Start menu already holds a shortcut named ${NAME} that is not from an install of ${NAME}. Nothing was changed."
LangString NotOursShortcut ${LANG_RUSSIAN} \
  "В меню «Пуск» уже есть ярлык ${NAME}, и он не от установки ${NAME}. Ничего не изменено."
LangString CannotWrite ${LANG_ENGLISH} \
  "${NAME} could not be installed: a file could not be written in $INSTDIR or in the Start menu. Nothing was changed."
LangString CannotWrite ${LANG_RUSSIAN} \
  "Не удалось установить ${NAME}: не записался файл в папке $INSTDIR или в меню «Пуск». Ничего не изменено."
LangString CannotRemove ${LANG_ENGLISH} \
  "$R0 could not be removed (is ${NAME} or its screen saver running?). Close it and remove ${NAME} again; it stays in the list of installed programs until then."
LangString CannotRemove ${LANG_RUSSIAN} \
  "Не удалось удалить $R0 (запущена программа ${NAME} или её заставка?). Закройте её и удалите ${NAME} снова; до тех пор она остаётся в списке установленных программ."
LangString ProgramSection ${LANG_ENGLISH} "${NAME}"
LangString ProgramSection ${LANG_RUSSIAN} "${NAME}"
LangString SaverSection ${LANG_ENGLISH} "Make it the screen saver"
LangString SaverSection ${LANG_RUSSIAN} "Сделать заставкой экрана"
LangString ProgramDescription ${LANG_ENGLISH} "The night sky, point by point, with its Start-menu shortcut."
LangString ProgramDescription ${LANG_RUSSIAN} "Ночное небо, точка за точкой, и его ярлык в меню «Пуск»."
LangString SaverDescription ${LANG_ENGLISH} "The sky as the screen saver: it starts when the computer has been idle."
LangString SaverDescription ${LANG_RUSSIAN} "Небо как заставка экрана: появляется, когда компьютер простаивает."

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "Lorventi"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${NAME} ${VERSION} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "OriginalFilename" "lorventi-${VERSION}-setup.exe"

; The files the setup installs in the program's folder, each given to the
; macro named: the setup never writes or removes any other file there.
!macro ForEachFile MACRO
  !insertmacro ${MACRO} "lorventi.exe"
  !insertmacro ${MACRO} "LICENSE"
  !ifdef SCR
    !insertmacro ${MACRO} "lorventi.scr"
  !endif
  !insertmacro ${MACRO} "uninstall.exe"
!macroend

; An install replaces nothing until every new file is written: the new files
; go into a folder of their own in the program's folder ($Stage), then the
; installed ones move aside ($Backup, and $OldBackup in the old folder of an
; upgrade into another), then the new ones move into place. A step that fails
; aborts, and .onInstFailed moves everything back. Only then are the old
; files deleted.
Var Old         ; the installed copy's folder, or ""
Var Stage
Var Backup
Var OldBackup
Var Swapping    ; 1 once the files are being moved
Var MadeFolder  ; the outermost folder this setup made for $INSTDIR, or ""
Var MadeHere    ; 1 if this run made $INSTDIR

!macro RefuseForeign NAME
  IfFileExists "$INSTDIR\${NAME}" 0 +3
    MessageBox MB_OK|MB_ICONSTOP "$(NotOurs)" /SD IDOK
    Abort
!macroend

!macro MoveAside NAME
  IfFileExists "$INSTDIR\${NAME}" 0 +4
    ClearErrors
    Rename "$INSTDIR\${NAME}" "$Backup\${NAME}"
    IfErrors failed
!macroend

!macro MoveIn NAME
  ClearErrors
  Rename "$Stage\${NAME}" "$INSTDIR\${NAME}"
  IfErrors failed
!macroend

!macro MoveOldAside NAME
  IfFileExists "$Old\${NAME}" 0 +4
    ClearErrors
    Rename "$Old\${NAME}" "$OldBackup\${NAME}"
    IfErrors failed
!macroend

; Back, after a failure: a new file moved in goes back to the stage, then
; the old one comes back.
!macro MoveBack NAME
  ${IfNot} ${FileExists} "$Stage\${NAME}"
  ${AndIf} ${FileExists} "$INSTDIR\${NAME}"
    Rename "$INSTDIR\${NAME}" "$Stage\${NAME}"
  ${EndIf}
  ${If} ${FileExists} "$Backup\${NAME}"
    Rename "$Backup\${NAME}" "$INSTDIR\${NAME}"
  ${EndIf}
  ${If} $OldBackup != ""
  ${AndIf} ${FileExists} "$OldBackup\${NAME}"
    Rename "$OldBackup\${NAME}" "$Old\${NAME}"
  ${EndIf}
!macroend

!macro DeleteIn FOLDER NAME
  Delete "${FOLDER}\${NAME}"
!macroend
!macro DeleteStaged NAME
  !insertmacro DeleteIn $Stage "${NAME}"
!macroend
!macro DeleteBackup NAME
  !insertmacro DeleteIn $Backup "${NAME}"
!macroend
!macro DeleteOldBackup NAME
  !insertmacro DeleteIn $OldBackup "${NAME}"
!macroend

; A new, empty folder of the setup's own inside FOLDER, in OUT.
!macro MakeWorkFolder OUT FOLDER
  ClearErrors
  GetTempFileName ${OUT} "${FOLDER}"
  IfErrors failed
  Delete ${OUT}
  CreateDirectory ${OUT}
  IfErrors failed
!macroend

; The folders made for a program's folder: FOLDER, then each folder above it
; up to and including MADE (the outermost one the setup made), each only if
; it is empty. Uses $R8, $R9.
!macro RemoveMadeFolders FOLDER MADE
  StrCpy $R9 "${FOLDER}"
  ${Do}
    RMDir $R9
    ${If} $R9 == "${MADE}"
    ${OrIf} "${MADE}" == ""
    ${OrIf} ${FileExists} "$R9\*.*"
      ${Break}
    ${EndIf}
    StrCpy $R8 $R9
    ${GetParent} $R8 $R9
    ${If} $R9 == ""
    ${OrIf} $R9 == $R8
      ${Break}
    ${EndIf}
  ${Loop}
!macroend

Section "$(ProgramSection)" SecProgram
  SectionIn RO
  ReadRegStr $Old HKCU "${UNINSTALL_KEY}" InstallLocation
  ; Files by those names in another folder are not the setup's to replace.
  ${If} $Old != $INSTDIR
    !insertmacro ForEachFile RefuseForeign
    ${If} ${FileExists} "$SMPROGRAMS\${NAME}.lnk"
    ${AndIf} $Old == ""
      MessageBox MB_OK|MB_ICONSTOP "$(NotOursShortcut)" /SD IDOK
      Abort
    ${EndIf}
  ${EndIf}

  ; The folders this run makes: the outermost is kept in the entry, for the
  ; uninstall to remove them too (the ones that are empty then).
  StrCpy $MadeFolder ""
  StrCpy $R0 $INSTDIR
  ${DoWhile} $R0 != ""
    ${IfNot} ${FileExists} "$R0\*.*"
      StrCpy $MadeFolder $R0
    ${Else}
      ${Break}
    ${EndIf}
    StrCpy $R1 $R0
    ${GetParent} $R1 $R0
    ${If} $R0 == $R1
      ${Break}
    ${EndIf}
  ${Loop}
  ${If} $MadeFolder != ""
    StrCpy $MadeHere 1
  ${ElseIf} $Old == $INSTDIR
    ReadRegStr $MadeFolder HKCU "${UNINSTALL_KEY}" SetupMadeFolder
  ${EndIf}
  ClearErrors
  CreateDirectory "$INSTDIR"
  IfErrors failed

  ; Every new file, written aside.
  !insertmacro MakeWorkFolder $Stage $INSTDIR
  SetOutPath "$Stage"
  File "/oname=lorventi.exe" "${EXE}"
  File "/oname=LICENSE" "${LICENSE}"
  !ifdef SCR
    File "/oname=lorventi.scr" "${SCR}"
  !endif
  ClearErrors
  WriteUninstaller "$Stage\uninstall.exe"
  IfErrors failed
  ClearErrors
  CreateShortcut "$Stage\${NAME}.lnk" "$INSTDIR\lorventi.exe" "" "$INSTDIR\lorventi.exe" 0
  IfErrors failed
  SetOutPath "$INSTDIR"

  ; The swap.
  StrCpy $Swapping 1
  !insertmacro MakeWorkFolder $Backup $INSTDIR
  ${If} $Old != ""
  ${AndIf} $Old != $INSTDIR
  ${AndIf} ${FileExists} "$Old\*.*"
    !insertmacro MakeWorkFolder $OldBackup $Old
    !insertmacro ForEachFile MoveOldAside
  ${EndIf}
  !insertmacro ForEachFile MoveAside
  !insertmacro ForEachFile MoveIn
  CreateDirectory "$SMPROGRAMS"
  ${If} ${FileExists} "$SMPROGRAMS\${NAME}.lnk"
    ClearErrors
    Rename "$SMPROGRAMS\${NAME}.lnk" "$Backup\${NAME}.lnk"
    IfErrors failed
  ${EndIf}
  ClearErrors
  Rename "$Stage\${NAME}.lnk" "$SMPROGRAMS\${NAME}.lnk"
  IfErrors failed

  ; Everything new is in place: what it replaced goes.
  StrCpy $Swapping ""
  !insertmacro ForEachFile DeleteBackup
  Delete "$Backup\${NAME}.lnk"
  RMDir "$Backup"
  RMDir "$Stage"
  ${If} $OldBackup != ""
    !insertmacro ForEachFile DeleteOldBackup
    RMDir "$OldBackup"
    ReadRegStr $R0 HKCU "${UNINSTALL_KEY}" SetupMadeFolder
    !insertmacro RemoveMadeFolders $Old $R0
    !ifdef SCR
      ; The screen saver chosen from the old folder is the new folder's.
      ReadRegStr $1 HKCU "${DESKTOP_KEY}" SCRNSAVE.EXE
      ${If} $1 == "$Old\lorventi.scr"
        WriteRegStr HKCU "${DESKTOP_KEY}" SCRNSAVE.EXE "$INSTDIR\lorventi.scr"
      ${EndIf}
    !endif
  ${EndIf}

  WriteRegStr HKCU "${UNINSTALL_KEY}" DisplayName "${NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" DisplayVersion "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" Publisher "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" DisplayIcon "$INSTDIR\lorventi.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" InstallLocation "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" UninstallString '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" QuietUninstallString '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" NoModify 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" NoRepair 1
  ${If} $MadeFolder != ""
    WriteRegStr HKCU "${UNINSTALL_KEY}" SetupMadeFolder $MadeFolder
  ${Else}
    DeleteRegValue HKCU "${UNINSTALL_KEY}" SetupMadeFolder
  ${EndIf}
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" EstimatedSize $0
  Return

  failed:
    MessageBox MB_OK|MB_ICONSTOP "$(CannotWrite)" /SD IDOK
    Abort
SectionEnd

; After a failure: everything back as it was, and nothing of the setup's
; left.
Function .onInstFailed
  SetOutPath "$TEMP"
  ${If} $Swapping == 1
    !insertmacro ForEachFile MoveBack
    ${If} ${FileExists} "$Backup\${NAME}.lnk"
      Rename "$Backup\${NAME}.lnk" "$SMPROGRAMS\${NAME}.lnk"
    ${EndIf}
  ${EndIf}
  ${If} $Stage != ""
    !insertmacro ForEachFile DeleteStaged
    Delete "$Stage\${NAME}.lnk"
    RMDir "$Stage"
  ${EndIf}
  ${If} $Backup != ""
    RMDir "$Backup"
  ${EndIf}
  ${If} $OldBackup != ""
    RMDir "$OldBackup"
  ${EndIf}
  ${If} $MadeHere == 1
    !insertmacro RemoveMadeFolders $INSTDIR $MadeFolder
  ${EndIf}
FunctionEnd

!ifdef SCR
; Off unless chosen (on the components page, or /SCREENSAVER when silent).
; What the desktop had before is kept in the Uninstall key, for the uninstall
; to put back while the screen saver is still this one.
!macro RecordDesktopValue name previous
  ClearErrors
  ReadRegStr $1 HKCU "${DESKTOP_KEY}" ${name}
  ${If} ${Errors}
    DeleteRegValue HKCU "${UNINSTALL_KEY}" ${previous}
  ${Else}
    WriteRegStr HKCU "${UNINSTALL_KEY}" ${previous} $1
  ${EndIf}
!macroend

Section /o "$(SaverSection)" SecSaver
  ; Each as it is now, a value that is not there included.
  ReadRegStr $0 HKCU "${DESKTOP_KEY}" SCRNSAVE.EXE
  ${If} $0 != "$INSTDIR\lorventi.scr"
    !insertmacro RecordDesktopValue SCRNSAVE.EXE PreviousScreenSaver
    !insertmacro RecordDesktopValue ScreenSaveActive PreviousScreenSaveActive
  ${EndIf}
  WriteRegStr HKCU "${DESKTOP_KEY}" SCRNSAVE.EXE "$INSTDIR\lorventi.scr"
  WriteRegStr HKCU "${DESKTOP_KEY}" ScreenSaveActive "1"
SectionEnd
!endif

!ifdef SCR
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "$(ProgramDescription)"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecSaver} "$(SaverDescription)"
!insertmacro MUI_FUNCTION_DESCRIPTION_END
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

!macro CheckRemovable NAME
  ${If} ${FileExists} "$INSTDIR\${NAME}"
    ClearErrors
    FileOpen $0 "$INSTDIR\${NAME}" a
    ${If} ${Errors}
      StrCpy $R0 "$INSTDIR\${NAME}"
      Goto cannot
    ${EndIf}
    FileClose $0
  ${EndIf}
!macroend

!macro UnDelete NAME
  ${If} ${FileExists} "$INSTDIR\${NAME}"
    ClearErrors
    Delete "$INSTDIR\${NAME}"
    ${If} ${Errors}
      StrCpy $R0 "$INSTDIR\${NAME}"
      Goto cannot
    ${EndIf}
  ${EndIf}
!macroend

; A file that cannot be removed (the program or the screen saver running)
; stops the uninstall before anything else goes: the entry, the shortcut, the
; uninstaller and the screen saver chosen stay, so that it can be run again,
; and it exits with 2. (A program installed for one user may not queue a
; file for removal at the next restart: that takes an administrator.)
Section "Uninstall"
  ; Every file first, before anything goes.
  !insertmacro CheckRemovable lorventi.exe
  !insertmacro CheckRemovable LICENSE
  !insertmacro CheckRemovable lorventi.scr
  !insertmacro UnDelete lorventi.scr
  !insertmacro UnDelete lorventi.exe
  !insertmacro UnDelete LICENSE

  ; The screen saver goes back to what it was, unless another was chosen
  ; since.
  ReadRegStr $0 HKCU "${DESKTOP_KEY}" SCRNSAVE.EXE
  ${If} $0 == "$INSTDIR\lorventi.scr"
    !insertmacro RestoreDesktopValue SCRNSAVE.EXE PreviousScreenSaver
    !insertmacro RestoreDesktopValue ScreenSaveActive PreviousScreenSaveActive
  ${EndIf}

  Delete "$SMPROGRAMS\${NAME}.lnk"
  ReadRegStr $R1 HKCU "${UNINSTALL_KEY}" SetupMadeFolder
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey /ifempty HKCU "Software\Microsoft\Windows\CurrentVersion\Uninstall"
  ; (NSIS runs the uninstaller from a copy of it in %TEMP%, so that this
  ; one can be deleted; the copy deletes itself at the next restart.)
  Delete "$INSTDIR\uninstall.exe"
  ; The folder, and the ones above it that the setup made, if empty.
  !insertmacro RemoveMadeFolders $INSTDIR $R1
  Return

  cannot:
    MessageBox MB_OK|MB_ICONSTOP "$(CannotRemove)" /SD IDOK
    Abort
SectionEnd
