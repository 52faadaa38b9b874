# Run by cpack once it has installed what it packs into its staging folder,
# before it packs it (CPACK_PRE_BUILD_SCRIPTS).
# NOTE: CMake (3.25) creates the folders an install makes with mkdir under
# the builder's umask, CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS or not,
# and CPack packs each folder's mode as it finds it (drwx------ in a .deb
# built under umask 077). Every folder staged is made drwxr-xr-x, as
# Debian's packages have them; install() gives each file its mode itself.
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(path IN LISTS staged)
  if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
    file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                     WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
