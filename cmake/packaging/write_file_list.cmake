# Run by `cmake --install` and CPack after every other install rule of the program folder: writes
# share/tessaloume/files.txt, the list of the files the folder holds (the list itself included),
# one path per line relative to the folder. The updater replaces a program folder only when it
# holds exactly these files, and removes no file that is not on the list.
set(tl_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(tl_list_name share/tessaloume/files.txt)
set(tl_files ${tl_list_name})
foreach(tl_file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  # Recorded with DESTDIR by `cmake --install`, without it by CPack's Debian step.
  foreach(tl_prefix "${tl_root}/" "${CMAKE_INSTALL_PREFIX}/")
    string(LENGTH "${tl_prefix}" tl_length)
    string(SUBSTRING "${tl_file}" 0 ${tl_length} tl_head)
    if(tl_head STREQUAL tl_prefix)
      string(SUBSTRING "${tl_file}" ${tl_length} -1 tl_relative)
      list(APPEND tl_files "${tl_relative}")
      break()
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES tl_files)
list(SORT tl_files)
list(JOIN tl_files "\n" tl_text)
file(WRITE "${tl_root}/${tl_list_name}" "${tl_text}\n")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${tl_root}/${tl_list_name}")
message(STATUS "Listing: ${tl_root}/${tl_list_name}")
