# cmake -DSRC=<file> -DDST=<file> -P stage_if_missing.cmake: copies SRC to DST
# unless DST exists (the user's machine state is kept).
if(NOT EXISTS "${DST}")
  get_filename_component(dir "${DST}" DIRECTORY)
  get_filename_component(name "${DST}" NAME)
  file(MAKE_DIRECTORY "${dir}")
  file(COPY_FILE "${SRC}" "${dir}/.${name}.tmp")
  file(RENAME "${dir}/.${name}.tmp" "${DST}")
endif()
