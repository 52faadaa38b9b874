# Makes a release file's own packing reproducible, once it is written
# (packaging/normalize_release.py), with the release's time
# (cmake/source_date_epoch.cmake): a zip's entries, a .deb's ar members. Run
# by cpack after it packs (CPACK_POST_BUILD_SCRIPTS: its packages are
# CPACK_PACKAGE_FILES), and by the web build's web-zip:
#   cmake -DFILES=file.zip -DLORVENTI_SOURCE_DIR=... -DLORVENTI_PYTHON=... -P cpack_packed.cmake
if(DEFINED CPACK_LORVENTI_SOURCE_DIR)
  set(LORVENTI_SOURCE_DIR "${CPACK_LORVENTI_SOURCE_DIR}")
  set(LORVENTI_PYTHON "${CPACK_LORVENTI_PYTHON}")
  set(FILES "${CPACK_PACKAGE_FILES}")
endif()
foreach(var FILES LORVENTI_SOURCE_DIR LORVENTI_PYTHON)
  if("${${var}}" STREQUAL "")
    message(FATAL_ERROR "cpack_packed.cmake: ${var} is not set")
  endif()
endforeach()
include("${LORVENTI_SOURCE_DIR}/cmake/source_date_epoch.cmake")
lorventi_source_date_epoch("${LORVENTI_SOURCE_DIR}")
foreach(file IN LISTS FILES)
  if(file MATCHES "\\.(zip|deb)$")
    execute_process(COMMAND "${LORVENTI_PYTHON}" "${LORVENTI_SOURCE_DIR}/packaging/normalize_release.py"
                            "${file}" "${LORVENTI_SOURCE_DATE_EPOCH}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      # No release file rather than one that another build would not give.
      file(REMOVE "${file}")
      message(FATAL_ERROR "cpack_packed.cmake: ${file} could not be written again (${status}); removed")
    endif()
  endif()
endforeach()
