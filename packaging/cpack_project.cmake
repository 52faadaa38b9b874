# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE): the release's
# time for every file in the package (cmake/source_date_epoch.cmake).
include("${CPACK_LORVENTI_SOURCE_DIR}/cmake/source_date_epoch.cmake")
lorventi_source_date_epoch("${CPACK_LORVENTI_SOURCE_DIR}")
