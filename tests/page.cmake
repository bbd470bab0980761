# The page's own tests (Vitest in jsdom, and one browser test in Debian's chromium), run
# from ui/web with the packages that the set-up installed from the lock file.
set(VK_WEB_DIR ${CMAKE_SOURCE_DIR}/ui/web)
if(EXISTS ${VK_WEB_DIR}/package.json)
  find_program(VK_NPM npm REQUIRED)
  add_test(NAME page_unit COMMAND ${VK_NPM} test WORKING_DIRECTORY ${VK_WEB_DIR})
  add_test(NAME page_browser COMMAND ${VK_NPM} run test:browser WORKING_DIRECTORY ${VK_WEB_DIR})
  set_tests_properties(page_unit page_browser PROPERTIES LABELS page TIMEOUT 600
    ENVIRONMENT "VK_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots;CI=true")
  # Both write under ui/web (the browser test builds its own copy of the page).
  set_tests_properties(page_unit page_browser PROPERTIES RESOURCE_LOCK page_files)
endif()
