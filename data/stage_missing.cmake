# cmake -DSRC_DIR=<folder> -DDST_DIR=<folder> -P stage_missing.cmake: copies
# every *.CNC of SRC_DIR into DST_DIR unless a file of that name is there
# already (the controller writes its programs back; an edited one stays).
file(GLOB programs "${SRC_DIR}/*.CNC")
file(MAKE_DIRECTORY "${DST_DIR}")
foreach(src ${programs})
  get_filename_component(name "${src}" NAME)
  if(NOT EXISTS "${DST_DIR}/${name}")
    # A hidden name first, so that the controller never lists half a file.
    file(COPY_FILE "${src}" "${DST_DIR}/.${name}.tmp")
    file(RENAME "${DST_DIR}/.${name}.tmp" "${DST_DIR}/${name}")
  endif()
endforeach()
