# lorventi.scr: the screen saver for Windows, a GUI program that reads its
# command line, with the program's icon, manifest and version record, and
# importing nothing but Windows' own DLLs.
add_executable(lorventi-saver windows_main.cpp windows_args.cpp "${LORVENTI_RC}")
target_link_libraries(lorventi-saver PRIVATE lorventi_saver lorventi_toolkit_platform_args)
set_target_properties(lorventi-saver PROPERTIES OUTPUT_NAME lorventi SUFFIX .scr)
set_source_files_properties("${LORVENTI_RC}" PROPERTIES OBJECT_DEPENDS "${LORVENTI_RC_DEPENDS}")
add_dependencies(lorventi-saver lorventi_icon_files lorventi_string_tables)
target_link_options(lorventi-saver PRIVATE -mwindows -municode -static)
