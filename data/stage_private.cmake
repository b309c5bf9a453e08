# cmake -DSRC=<file> -DDST=<file> -P stage_private.cmake: copies SRC to DST
# with owner-only permissions unless DST exists already.
if(NOT EXISTS "${DST}")
  get_filename_component(dir "${DST}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}")
  file(COPY_FILE "${SRC}" "${DST}.tmp")
  file(CHMOD "${DST}.tmp" PERMISSIONS OWNER_READ OWNER_WRITE)
  file(RENAME "${DST}.tmp" "${DST}")
endif()
