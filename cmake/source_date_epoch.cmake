# The release's time, which every file in the packages and zips is given, so
# that two builds of one commit give the same bytes (README, "Check a
# download"). It is, in this order:
# - SOURCE_DATE_EPOCH, where it is set (reproducible-builds.org's
#   convention, which CPack and `cmake -E tar` read for their files' times);
# - the time of the commit checked out, `git log -1 --format=%ct`, where the
#   source tree is a git checkout of its own;
# - in a tree without git (an unpacked source archive), the date of the
#   changelog's newest entry, as Debian's own package builds take it.
#
#   lorventi_source_date_epoch(SOURCE_DIR)
#
# sets ENV{SOURCE_DATE_EPOCH} for the rest of the process (CPack, a script),
# and LORVENTI_SOURCE_DATE_EPOCH and LORVENTI_SOURCE_DATE_FROM (where it came
# from, for messages) in the caller's scope. Run at packaging time, not at
# configure time, so a new commit in an old build tree is never packed with
# the one before's time.
function(lorventi_source_date_epoch source_dir)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
    set(from "SOURCE_DATE_EPOCH")
    if(NOT epoch MATCHES "^[0-9]+$")
      message(FATAL_ERROR "SOURCE_DATE_EPOCH is \"${epoch}\", not a number of seconds since 1970")
    endif()
  else()
    set(epoch "")
    find_program(LORVENTI_GIT git)
    file(REAL_PATH "${source_dir}" source_dir)
    if(LORVENTI_GIT AND EXISTS "${source_dir}/.git")
      # Only the tree's own repository: not one it happens to be unpacked in.
      execute_process(COMMAND "${LORVENTI_GIT}" -C "${source_dir}" rev-parse --show-toplevel
                      OUTPUT_VARIABLE top ERROR_VARIABLE error RESULT_VARIABLE status
                      OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(status EQUAL 0)
        file(REAL_PATH "${top}" top)
      endif()
      if(status EQUAL 0 AND top STREQUAL source_dir)
        execute_process(COMMAND "${LORVENTI_GIT}" -C "${source_dir}" log -1 --format=%ct
                        OUTPUT_VARIABLE epoch ERROR_VARIABLE error RESULT_VARIABLE status
                        OUTPUT_STRIP_TRAILING_WHITESPACE)
      endif()
      if(NOT status EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
        # A release built so differs from one built with git.
        string(STRIP "${error}" error)
        message(WARNING "git cannot tell the commit's time in ${source_dir} (${error}): "
                        "the packages take the changelog's date instead")
        set(epoch "")
      else()
        set(from "the commit's time")
      endif()
    endif()
    if(epoch STREQUAL "")
      _lorventi_changelog_epoch("${source_dir}/packaging/changelog" epoch)
      set(from "the changelog's date")
    endif()
    set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
  endif()
  set(LORVENTI_SOURCE_DATE_EPOCH "${epoch}" PARENT_SCOPE)
  set(LORVENTI_SOURCE_DATE_FROM "${from}" PARENT_SCOPE)
endfunction()

# The first trailer line of a Debian changelog, " -- Name <mail>  Tue, 22 Dec
# 2026 12:00:00 +0000", as seconds since 1970.
function(_lorventi_changelog_epoch changelog out)
  file(STRINGS "${changelog}" lines REGEX "^ -- ")
  list(GET lines 0 line)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  if(NOT line MATCHES
     ">  ..., ([0-9]+) (...) ([0-9]+) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([+-])([0-9][0-9])([0-9][0-9])$")
    message(FATAL_ERROR "${changelog}: no date in its first trailer line, \"${line}\"")
  endif()
  set(d ${CMAKE_MATCH_1})
  list(FIND months "${CMAKE_MATCH_2}" m)
  set(y ${CMAKE_MATCH_3})
  if(m LESS 0)
    message(FATAL_ERROR "${changelog}: no month \"${CMAKE_MATCH_2}\" in \"${line}\"")
  endif()
  # Days since 1970-01-01 of a date in the proleptic Gregorian calendar, the
  # year counted from March (H. Hinnant's days_from_civil).
  math(EXPR m "${m} + 1")
  if(m LESS_EQUAL 2)
    math(EXPR y "${y} - 1")
    math(EXPR m "${m} + 9")
  else()
    math(EXPR m "${m} - 3")
  endif()
  math(EXPR era "${y} / 400")
  math(EXPR yoe "${y} - ${era} * 400")
  math(EXPR doe "${yoe} * 365 + ${yoe} / 4 - ${yoe} / 100 + (153 * ${m} + 2) / 5 + ${d} - 1")
  math(EXPR days "${era} * 146097 + ${doe} - 719468")
  math(EXPR offset "${CMAKE_MATCH_7}(${CMAKE_MATCH_8} * 3600 + ${CMAKE_MATCH_9} * 60)")
  math(EXPR seconds "${days} * 86400 + ${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6} - ${offset}")
  set(${out} ${seconds} PARENT_SCOPE)
endfunction()
