# Makes a release zip reproducible (packaging/normalize_zip.py) with the
# release's time (cmake/source_date_epoch.cmake). Run by CPack after it packs
# the Windows zip (CPACK_POST_BUILD_SCRIPTS: the zips are CPACK_PACKAGE_FILES),
# and by the web build's web-zip:
#   cmake -DZIP=file.zip -DLORVENTI_SOURCE_DIR=... -DLORVENTI_PYTHON=... -P release_zip.cmake
if(DEFINED CPACK_LORVENTI_SOURCE_DIR)
  set(LORVENTI_SOURCE_DIR "${CPACK_LORVENTI_SOURCE_DIR}")
  set(LORVENTI_PYTHON "${CPACK_LORVENTI_PYTHON}")
  set(ZIP "${CPACK_PACKAGE_FILES}")
endif()
foreach(var ZIP LORVENTI_SOURCE_DIR LORVENTI_PYTHON)
  if("${${var}}" STREQUAL "")
    message(FATAL_ERROR "release_zip.cmake: ${var} is not set")
  endif()
endforeach()
include("${LORVENTI_SOURCE_DIR}/cmake/source_date_epoch.cmake")
lorventi_source_date_epoch("${LORVENTI_SOURCE_DIR}")
foreach(zip IN LISTS ZIP)
  if(zip MATCHES "\\.zip$")
    execute_process(COMMAND "${LORVENTI_PYTHON}" "${LORVENTI_SOURCE_DIR}/packaging/normalize_zip.py"
                            "${zip}" "${LORVENTI_SOURCE_DATE_EPOCH}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      # No zip rather than one that another build would not give.
      file(REMOVE "${zip}")
      message(FATAL_ERROR "release_zip.cmake: ${zip} could not be written again (${status}); removed")
    endif()
  endif()
endforeach()
