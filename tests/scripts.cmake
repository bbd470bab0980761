# Whole-program tests: the launcher's real window under Xvfb, a build of the launcher on a
# test page that reports what its commands answered, the window against a map page that
# tries to download files, the window against a map page that tries what else a page can
# do in it (dialogs, logins, printing, choosers, menus, storage, a hang), the window under a
# Wayland compositor, the launcher's install rules, its manual page and its Debian package;
# the set-up script, and the home check the window tests share.
if(VK_BUILD_SHELL AND TARGET shell)
  get_property(page_dir GLOBAL PROPERTY VK_EMBEDDED_PAGE_DIR)
  if(TARGET ui_tests)
    # The table tests compare the built table with the files it was made from.
    target_link_libraries(ui_tests PRIVATE ui_page)
    target_compile_definitions(ui_tests PRIVATE VK_EMBEDDED_PAGE_DIR="${page_dir}")
  endif()
  if(TARGET shell_tests)
    target_link_libraries(shell_tests PRIVATE ui_page)
  endif()

  set(test_page ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/shell/page)
  file(GLOB_RECURSE test_page_files CONFIGURE_DEPENDS ${test_page}/*)
  vk_embed_page(ui_test_page ${test_page} DEPENDS ${test_page_files})
  vk_launcher_executable(vel-kavro-launcher-testpage ui_test_page)
  # The map in a frame without the real page's sandbox: only the shell stands in its way.
  set(bare_page ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/shell/bare-map)
  file(GLOB_RECURSE bare_page_files CONFIGURE_DEPENDS ${bare_page}/*)
  vk_embed_page(ui_bare_map_page ${bare_page} DEPENDS ${bare_page_files})
  vk_launcher_executable(vel-kavro-launcher-baremap ui_bare_map_page)

  get_property(desktop_entry GLOBAL PROPERTY VK_DESKTOP_ENTRY)
  add_test(NAME shell_window_xvfb
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/shell/window_test.sh
                   $<TARGET_FILE:vel-kavro-launcher> $<TARGET_FILE:vel-kavro-launcher-testpage>
                   ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/shell ${CMAKE_BINARY_DIR}/screenshots
                   ${desktop_entry})
  set_tests_properties(shell_window_xvfb PROPERTIES LABELS gui TIMEOUT 300)

  add_test(NAME shell_window_wayland
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/shell/wayland_test.sh
                   $<TARGET_FILE:vel-kavro-launcher> ${desktop_entry})
  set_tests_properties(shell_window_wayland PROPERTIES LABELS gui TIMEOUT 300)

  add_test(NAME shell_downloads_xvfb
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/shell/download_test.sh
                   $<TARGET_FILE:vel-kavro-launcher> $<TARGET_FILE:vel-kavro-launcher-baremap>
                   ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/shell
                   ${CMAKE_BINARY_DIR}/screenshots)
  set_tests_properties(shell_downloads_xvfb PROPERTIES LABELS gui TIMEOUT 180)

  add_test(NAME shell_hostile_page_xvfb
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/shell/hostile_page_test.sh
                   $<TARGET_FILE:vel-kavro-launcher> $<TARGET_FILE:vel-kavro-launcher-baremap>
                   ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/shell ${CMAKE_BINARY_DIR}/screenshots)
  set_tests_properties(shell_hostile_page_xvfb PROPERTIES LABELS gui TIMEOUT 600)

  add_test(NAME package_install_rules
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/install_test.sh ${CMAKE_BINARY_DIR})
  add_test(NAME package_manual_page
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/manual_page_test.sh ${CMAKE_BINARY_DIR}
                   ${CMAKE_SOURCE_DIR})
  # The package of this tree: CPack only installs the built tree again, which is cheap.
  add_test(NAME package_lintian
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/lintian_test.sh ${CMAKE_BINARY_DIR})
  # Each installs the tree, which rewrites the tree's install manifest. The label keeps them
  # to trees built as the package is: a sanitizer tree is neither hardened nor shipped.
  set_tests_properties(package_install_rules package_manual_page package_lintian
                       PROPERTIES TIMEOUT 120 RESOURCE_LOCK install_tree LABELS package)
  set_tests_properties(package_lintian PROPERTIES TIMEOUT 300)
  add_test(NAME package_settings_table
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/settings_table_test.sh ${CMAKE_SOURCE_DIR})
endif()

# The set-up script's choice of packages, against stand-ins for a release's package tools.
add_test(NAME scripts_setup
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/setup_test.sh ${CMAKE_SOURCE_DIR})
# What the window tests take for strays in the player's home, on homes made for the case.
add_test(NAME support_home_strays
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/support/home_strays_test.sh)
