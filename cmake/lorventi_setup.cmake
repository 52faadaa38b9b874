# The Windows setup program, made by makensis from packaging/windows/lorventi.nsi
# out of the mingw build's programs.
#
#   lorventi_add_setup(TARGET VERSION OUTPUT [MARK text])
#
# makes OUTPUT (built with ALL) for that version; beside it, in a folder
# named for the target, the programs it holds as they are installed, and in
# TARGET.files the names of the files it installs. MARK, for
# the tests' builds of other versions only, is appended to that build's
# lorventi.exe (past its end, where Windows never reads), so that a test can
# tell which build's program is installed.
#
# The call is made once the whole project is read, so that the screen saver
# (the target lorventi-saver, whose output is lorventi.scr) is in it wherever
# it is defined.
function(lorventi_add_setup target version output)
  cmake_parse_arguments(ARG "" "MARK" "" ${ARGN})
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]]
    CALL lorventi_add_setup_now [[${target}]] [[${version}]] [[${output}]] [[${ARG_MARK}]])")
endfunction()

function(lorventi_add_setup_now target version output mark)
  find_program(LORVENTI_MAKENSIS makensis REQUIRED)
  get_filename_component(out_dir "${output}" DIRECTORY)
  set(files "${out_dir}/${target}")
  set(nsi "${PROJECT_SOURCE_DIR}/packaging/windows/lorventi.nsi")
  set(license "${PROJECT_SOURCE_DIR}/LICENSE")
  # The programs go in stripped, as in the zip.
  # NOTE: binutils' strip (2.40) writes the time it runs into a Windows
  # program's header (TimeDateStamp, which the link leaves 0), unless told
  # to keep the dates (-p) or given SOURCE_DATE_EPOCH; the setup program
  # would differ from one build to the next.
  set(strip "${CMAKE_STRIP}" --preserve-dates)
  set(copy COMMAND "${CMAKE_COMMAND}" -E make_directory "${files}"
           COMMAND ${strip} -o "${files}/lorventi.exe" "$<TARGET_FILE:lorventi>")
  if(mark)
    list(APPEND copy COMMAND sh -c [[printf '%s\n' "$1" >> "$2"]] sh "${mark}" "${files}/lorventi.exe")
  endif()
  set(defines "-DVERSION=${version}" "-DEXE=${files}/lorventi.exe" "-DICO=${LORVENTI_ICO}"
      "-DLICENSE=${license}" "-DOUTFILE=${output}")
  set(depends lorventi lorventi_icon_files "${nsi}" "${license}")
  if(TARGET lorventi-saver)
    list(APPEND copy COMMAND ${strip} -o "${files}/lorventi.scr"
         "$<TARGET_FILE:lorventi-saver>")
    list(APPEND defines "-DSCR=${files}/lorventi.scr")
    list(APPEND depends lorventi-saver)
  endif()
  # What it installs in the program's folder, a name a line, for the tests.
  set(names LICENSE lorventi.exe uninstall.exe)
  if(TARGET lorventi-saver)
    list(APPEND names lorventi.scr)
  endif()
  list(SORT names)
  list(JOIN names "\n" names)
  file(WRITE "${files}.files" "${names}\n")
  add_custom_command(
    OUTPUT "${output}"
    ${copy}
    COMMAND "${LORVENTI_MAKENSIS}" -V2 -INPUTCHARSET UTF8 ${defines} "${nsi}"
    DEPENDS ${depends}
    COMMENT "Making ${output}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${output}")
endfunction()

# The version after this one (the last number one up), for the tests' setup
# program that upgrades this one.
function(lorventi_next_version out)
  math(EXPR tweak "${PROJECT_VERSION_TWEAK} + 1")
  set(${out} "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.${tweak}"
      PARENT_SCOPE)
endfunction()
