# The package tree of stock OpenWrt, which openwrt/opcua-client/Makefile
# copies file by file: installed with --prefix /usr and DESTDIR, each file
# lies where the router keeps it.
#
# /etc and /www lie outside the prefix, so an install without DESTDIR would
# write into this machine's /etc: it is refused.
install(CODE [[
  if("$ENV{DESTDIR}" STREQUAL "")
    message(FATAL_ERROR "The package tree holds a router's /etc and /www: install it with DESTDIR set.")
  endif()
]])
install(TARGETS opcua_client_openwrt LIBRARY DESTINATION lib/rpcd)
install(FILES ${PROJECT_SOURCE_DIR}/openwrt/opcua-client/files/opcua_client.json
        DESTINATION share/rpcd/acl.d)
install(FILES ${PROJECT_SOURCE_DIR}/examples/uci/opcua_client DESTINATION /etc/config)
install(FILES ${PROJECT_SOURCE_DIR}/www/opcua_client/index.html ${PROJECT_SOURCE_DIR}/www/opcua_client/requests.js
        DESTINATION /www/opcua_client)

# The identity tool, with the script that runs it at first boot. Its target
# may be defined after this file or not at all, so the rule is made once the
# whole tree is read.
function(opcua_install_identity_tool)
  if(TARGET opcua-client-identity)
    install(TARGETS opcua-client-identity RUNTIME DESTINATION sbin)
    install(PROGRAMS ${PROJECT_SOURCE_DIR}/openwrt/opcua-client/files/opcua-client-identity.init
            DESTINATION /etc/init.d RENAME opcua-client-identity)
  endif()
endfunction()
cmake_language(DEFER CALL opcua_install_identity_tool)
