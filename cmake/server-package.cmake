# The server's Debian package, rookbook-server, apart from the app's: its
# install() rules are the "server" component, left out of a plain install and
# of the app's package, and a CPack configuration of its own packs them:
#   cpack --config build/CPackServerConfig.cmake   (scripts/package-server)
include(GNUInstallDirs)

install(TARGETS rookbook-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server EXCLUDE_FROM_ALL)
# The configuration may hold the webhook's secret address: never readable by
# all. Its group, rookbook-server, is set when the package is configured.
install(FILES packaging/server/rookbook-server.conf DESTINATION /etc/rookbook-server
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ COMPONENT server EXCLUDE_FROM_ALL)
# The units and the user are where systemd looks for a package's own.
install(FILES packaging/server/rookbook-server.service packaging/server/rookbook-server-backup.service
              packaging/server/rookbook-server-backup.timer
        DESTINATION lib/systemd/system COMPONENT server EXCLUDE_FROM_ALL)
install(FILES packaging/server/sysusers.conf DESTINATION lib/sysusers.d
        RENAME rookbook-server.conf COMPONENT server EXCLUDE_FROM_ALL)
install(FILES docs-server.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/rookbook-server RENAME README.md
        COMPONENT server EXCLUDE_FROM_ALL)
install(FILES packaging/server/Caddyfile DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/rookbook-server/examples
        COMPONENT server EXCLUDE_FROM_ALL)

configure_file(packaging/server/CPackServerConfig.cmake.in ${PROJECT_BINARY_DIR}/CPackServerConfig.cmake @ONLY)
