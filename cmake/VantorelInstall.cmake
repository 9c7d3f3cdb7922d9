# Install rules with the layout of a Debian package (prefix /usr):
#
#   component "client"  lib/vantorel/{Vantorel,Upgrader,Downloader}, bin/vantorel -> the client,
#                       the desktop entry, the icons, the AppStream data, vantorel(1)
#   component "server"  bin/vantorel-server, bin/vantorel-relay, lib/vantorel/vantorel-demo-game
#                       (the server finds it there), /etc/vantorel/server.conf, the systemd unit,
#                       vantorel-server(8), vantorel-relay(1)
#
# The client's programs share a private folder: the client finds its helpers beside itself, and
# an installed copy (a folder it cannot write) keeps the player's files in the XDG folders.
include(GNUInstallDirs)

set(VANTOREL_INSTALL_PRIVATEDIR "lib/vantorel" CACHE STRING
  "Folder below the prefix for the client's programs and the demo game")
set(_pkg ${CMAKE_SOURCE_DIR}/packaging)

if(TARGET Vantorel)
  install(TARGETS Vantorel Upgrader Downloader
    RUNTIME DESTINATION ${VANTOREL_INSTALL_PRIVATEDIR} COMPONENT client)
  # Marks the folder as the system's: the client then keeps the player's files in the XDG
  # folders even when it runs as root.
  install(FILES ${_pkg}/installed-copy DESTINATION ${VANTOREL_INSTALL_PRIVATEDIR} COMPONENT client)
  # The command on PATH: a relative link, so the tree works wherever it is unpacked.
  install(CODE "
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(CREATE_LINK \"../${VANTOREL_INSTALL_PRIVATEDIR}/Vantorel\"
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/vantorel\" SYMBOLIC)
    message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/vantorel\")
    " COMPONENT client)
  install(FILES ${_pkg}/org.vantorel.Vantorel.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT client)
  install(FILES ${_pkg}/org.vantorel.Vantorel.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT client)
  foreach(px 16 32 48 64 128 256)
    install(FILES ${_pkg}/icons/org.vantorel.Vantorel-${px}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${px}x${px}/apps
      RENAME org.vantorel.Vantorel.png COMPONENT client)
  endforeach()
  install(FILES ${_pkg}/icons/org.vantorel.Vantorel.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT client)
  install(FILES ${_pkg}/man/vantorel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT client)
endif()

if(TARGET vantorel-server)
  install(TARGETS vantorel-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
  install(FILES ${_pkg}/man/vantorel-server.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8
    COMPONENT server)
  # /etc and the unit folder lie outside /usr for the system's own prefix, as GNUInstallDirs
  # has it for sysconfdir; decided when installing, so that one build serves any prefix.
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(_etc /etc)
      set(_units /lib/systemd/system)
    else()
      set(_etc \"\${CMAKE_INSTALL_PREFIX}/etc\")
      set(_units \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")
    endif()
    file(INSTALL \"${_pkg}/server.conf\" DESTINATION \"\${_etc}/vantorel\"
      PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    file(INSTALL \"${_pkg}/vantorel-server.service\" DESTINATION \"\${_units}\"
      PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    " COMPONENT server)
endif()
if(TARGET vantorel-relay)
  install(TARGETS vantorel-relay RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
  install(FILES ${_pkg}/man/vantorel-relay.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT server)
endif()
if(TARGET vantorel-demo-game)
  install(TARGETS vantorel-demo-game
    RUNTIME DESTINATION ${VANTOREL_INSTALL_PRIVATEDIR} COMPONENT server)
endif()
