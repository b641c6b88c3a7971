# The settings dialog's tests, and the program that opens the dialog for
# the screenshot in docs/virtualdub.md (scripts/render-dialog.sh).
add_library(pelk_dialog_driver STATIC dialog_driver.cpp)
pelk_target_flags(pelk_dialog_driver)
target_link_libraries(pelk_dialog_driver PUBLIC pelk_test_host comctl32)

pelk_win_test(dialog_test dialog_test.cpp)
target_link_libraries(dialog_test PRIVATE pelk_dialog_driver)

pelk_win_test(dialog_help_test dialog_help_test.cpp)
target_link_libraries(dialog_help_test PRIVATE pelk_dialog_driver)

pelk_win_test(dialog_template_test dialog_template_test.cpp)

add_executable(dialog_show dialog_show.cpp)
pelk_target_flags(dialog_show)
target_link_libraries(dialog_show PRIVATE pelk_dialog_driver)
target_link_options(dialog_show PRIVATE ${PELK_WIN_STATIC_RUNTIME})
