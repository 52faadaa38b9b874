# Writes the site's service worker: every file in the site's folder (but the
# worker itself) with its SHA-256, and a digest of them all and of the
# worker's own code, for its cache's name. Whatever files the site has join
# it, so a build that adds one needs nothing here. Written only when it
# changes, so that an unchanged site keeps its worker and its cache.
# usage: cmake -DSITE=DIR -DTEMPLATE=sw.js.in -DVERSION=1.2.3.4 -P service_worker.cmake
foreach(var SITE TEMPLATE VERSION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "service_worker.cmake: ${var} is not set")
  endif()
endforeach()
set(worker sw.js)
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${SITE}" "${SITE}/*")
list(REMOVE_ITEM files ${worker})
list(SORT files)
file(SHA256 "${TEMPLATE}" all)
set(entries "")
foreach(file IN LISTS files)
  file(SHA256 "${SITE}/${file}" digest)
  string(APPEND all " ${file} ${digest}")
  list(APPEND entries "  \"${file}\": \"${digest}\"")
endforeach()
string(SHA256 all "${all}")
string(SUBSTRING "${all}" 0 16 LORVENTI_SITE_DIGEST)
list(JOIN entries ",\n" LORVENTI_SITE_FILES)
set(LORVENTI_SITE_FILES "{\n${LORVENTI_SITE_FILES}\n}")
set(LORVENTI_VERSION "${VERSION}")
configure_file("${TEMPLATE}" "${SITE}/${worker}" @ONLY)
