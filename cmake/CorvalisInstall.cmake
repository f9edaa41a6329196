# `cmake --install`: the program laid out as it runs from the build folder. The executable finds data/app.so
# beside itself and the plug-ins find their lazily loaded engines beside themselves, so the executable, the
# shared libraries, the engines and data/ stay together in one private folder, each finding the others by
# $ORIGIN. On Linux that folder is lib/corvalis, with bin/corvalis a link to the executable (the executable's
# folder is taken from the resolved link), and the desktop entry and the icon go where a launcher finds
# them; on Windows the folder is bin, where the system looks for DLLs.
include(GNUInstallDirs)
if(WIN32)
  set(CORVALIS_INSTALL_DIR ${CMAKE_INSTALL_BINDIR} CACHE INTERNAL "")
else()
  set(CORVALIS_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/corvalis CACHE INTERNAL "")
endif()

# The shared pieces of the process: the plug-ins' interfaces and libraries, and every library of
# corvalis_add_library(... SHARED) (the HTTP client, the clock, the private files, the credential store).
set(corvalis_shared corvalis_plugin_api corvalis_cloud_api corvalis_url_launcher corvalis_webview
  corvalis_firestore_protos)
get_property(corvalis_libraries GLOBAL PROPERTY CORVALIS_ALL_LIBRARIES)
foreach(library IN LISTS corvalis_libraries)
  get_target_property(type ${library} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    list(APPEND corvalis_shared ${library})
  endif()
endforeach()
list(REMOVE_DUPLICATES corvalis_shared)
# Loaded by name beside their plug-in when first needed: the browser engine and the database's wire.
set(corvalis_engines corvalis_webview_engine corvalis_listen_wire)

set_target_properties(corvalis ${corvalis_shared} ${corvalis_engines} PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(corvalis_app PROPERTIES INSTALL_RPATH "$ORIGIN/..")
install(TARGETS corvalis ${corvalis_shared} ${corvalis_engines}
  RUNTIME DESTINATION ${CORVALIS_INSTALL_DIR}
  LIBRARY DESTINATION ${CORVALIS_INSTALL_DIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} EXCLUDE_FROM_ALL)
install(TARGETS corvalis_app
  RUNTIME DESTINATION ${CORVALIS_INSTALL_DIR}/data
  LIBRARY DESTINATION ${CORVALIS_INSTALL_DIR}/data
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} EXCLUDE_FROM_ALL)

if(NOT WIN32)
  file(RELATIVE_PATH corvalis_link_target /prefix/${CMAKE_INSTALL_BINDIR}
    /prefix/${CORVALIS_INSTALL_DIR}/corvalis)
  install(CODE "
    set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${bin}\")
    file(CREATE_LINK \"${corvalis_link_target}\" \"\${bin}/corvalis\" SYMBOLIC)
    message(STATUS \"Linking: \${bin}/corvalis\")")

  install(FILES ${CMAKE_SOURCE_DIR}/host/corvalis.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  # The sizes of the icon theme's own folders; the scalable picture serves every other.
  foreach(size 16 24 32 48 64 128 256)
    install(FILES ${CORVALIS_ICON_DIR}/corvalis-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME corvalis.png)
  endforeach()
  install(FILES ${CORVALIS_ICON_DIR}/corvalis.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
